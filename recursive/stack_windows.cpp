// SPDX-License-Identifier: MIT
// The stack on Windows: a thread whose stack is reserved at the size asked,
// and a vectored exception handler that turns an overflow of that thread's
// stack into the overflow line. SetThreadStackGuarantee keeps enough of the
// stack back for the handler, which runs on the stack that overflowed.
#include "stack.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include <windows.h>

namespace {

// Kept back below the usable stack for the handler.
constexpr ULONG guarantee = stack::guard;

// Reserved beyond the size asked: the guarantee, and as much again for the
// guard pages that the system places at the bottom of every thread stack.
constexpr std::size_t extra = std::size_t{2} * guarantee;

// Left between the frame that calls the body and the paint: more than the
// rest of that frame and the painting's, which lie above the paint.
constexpr std::size_t margin = 512;

constexpr std::size_t page = 4096;

constexpr std::uint64_t paint = 0xa5a5a5a5a5a5a5a5;

// The thread that runs the body, for the handler; 0 while none runs.
std::atomic<DWORD> running{0};
std::atomic<bool> busy{false};

// The overflow line, for the handler.
std::string_view line;

struct job {
  void (*body)(void *);
  void *data;
  std::size_t window;  // bytes watched at the top of the stack, if any
  std::size_t reached; // how deep the thread went into them
};

LONG CALLBACK overflow(EXCEPTION_POINTERS *e) {
  if (e->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW ||
      GetCurrentThreadId() != running.load())
    return EXCEPTION_CONTINUE_SEARCH;
  DWORD done = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), DWORD(line.size()),
            &done, nullptr);
  TerminateProcess(GetCurrentProcess(), 1);
  return EXCEPTION_CONTINUE_SEARCH;
}

// Paints the words [low, high) from the top down, so that the system
// commits the stack beneath this thread's frames in order, page by page.
// Volatile, so that no library call with a frame in there takes its place.
void paint_down(const volatile std::uint64_t *low,
                volatile std::uint64_t *high) {
  while (high > low)
    *--high = paint;
}

DWORD WINAPI start(void *p) {
  job &j = *static_cast<job *>(p);
  ULONG keep = guarantee;
  if (!SetThreadStackGuarantee(&keep))
    return GetLastError();
  // The system maps this stack as the thread starts, so the watch is set
  // from here: beneath this frame, which the frame address bounds.
  const auto here =
      reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  ULONG_PTR bottom = 0;
  ULONG_PTR top = 0;
  GetCurrentThreadStackLimits(&bottom, &top);
  const std::uintptr_t high = (here - margin) / 8 * 8;
  const std::uintptr_t low = top - std::min(j.window, top - 8) / 8 * 8;
  const bool watched = j.window > 0 && low + page < high;
  // NOLINTBEGIN(performance-no-int-to-ptr)
  auto *const canvas = reinterpret_cast<volatile std::uint64_t *>(low);
  auto *const end = reinterpret_cast<volatile std::uint64_t *>(high);
  // NOLINTEND(performance-no-int-to-ptr)
  if (watched)
    paint_down(canvas, end);
  running.store(GetCurrentThreadId());
  j.body(j.data);
  running.store(0);
  if (j.window > 0) {
    volatile std::uint64_t *q = canvas;
    while (watched && q < end && *q == paint)
      ++q;
    if (!watched || std::size_t(q - canvas) < page / 8)
      j.reached = j.window; // it may have gone deeper
    else
      j.reached = here - reinterpret_cast<std::uintptr_t>(q);
  }
  return 0;
}

// The system's text for error e, without the final period and line end.
std::string reason(DWORD e) {
  char *text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, e, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string s = n > 0 ? std::string(text, n) : "error " + std::to_string(e);
  LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' ||
                        s.back() == '.' || s.back() == ' '))
    s.pop_back();
  return s;
}

std::string go(std::size_t bytes, job &j, std::string_view overflow) {
  if (bytes > ~std::size_t{0} - extra)
    return reason(ERROR_NOT_ENOUGH_MEMORY);
  if (busy.exchange(true))
    return "another stack is in use";
  line = overflow;
  DWORD e = 0;
  void *const handler = AddVectoredExceptionHandler(1, ::overflow);
  if (handler == nullptr) {
    e = GetLastError();
  } else {
    HANDLE t = CreateThread(nullptr, bytes + extra, start, &j,
                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (t == nullptr) {
      e = GetLastError();
    } else {
      if (WaitForSingleObject(t, INFINITE) != WAIT_OBJECT_0 ||
          !GetExitCodeThread(t, &e))
        e = GetLastError();
      CloseHandle(t);
    }
    RemoveVectoredExceptionHandler(handler);
  }
  line = {};
  busy.store(false);
  return e == 0 ? std::string() : reason(e);
}

} // namespace

std::string stack::run(std::size_t bytes, void (*body)(void *), void *data,
                       std::string_view overflow) {
  job j{body, data, 0, 0};
  return go(bytes, j, overflow);
}

std::string stack::reach(std::size_t bytes, std::size_t window,
                         void (*body)(void *), void *data,
                         std::string_view overflow, std::size_t &reached) {
  job j{body, data, window, 0};
  std::string why = go(bytes, j, overflow);
  reached = j.reached;
  return why;
}

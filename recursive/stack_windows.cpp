// SPDX-License-Identifier: MIT
// The count's stack on Windows: a thread whose stack is reserved at the size
// asked, and a vectored exception handler that turns an overflow of that
// thread's stack into the diagnostic. SetThreadStackGuarantee keeps enough
// of the stack back for the handler, which runs on the stack that overflowed.
#include "stack.h"

#include <atomic>

#include <windows.h>

namespace {

// Kept back below the usable stack for the handler.
constexpr ULONG guarantee = 64 * 1024;

// Reserved beyond the size asked: the guarantee, and as much again for the
// guard pages that the system places at the bottom of every thread stack.
constexpr std::size_t extra = std::size_t{2} * guarantee;

// The thread that runs the count, for the handler; 0 while none runs.
std::atomic<DWORD> counting{0};

struct job {
  void (*body)(void *);
  void *data;
};

LONG CALLBACK overflow(EXCEPTION_POINTERS *e) {
  if (e->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW ||
      GetCurrentThreadId() != counting.load())
    return EXCEPTION_CONTINUE_SEARCH;
  // The diagnostic ends its line as stderr's text mode would.
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD done = 0;
  WriteFile(err, stack::overflow_message, sizeof stack::overflow_message - 2,
            &done, nullptr);
  WriteFile(err, "\r\n", 2, &done, nullptr);
  TerminateProcess(GetCurrentProcess(), 1);
  return EXCEPTION_CONTINUE_SEARCH;
}

DWORD WINAPI start(void *p) {
  const job &j = *static_cast<const job *>(p);
  ULONG keep = guarantee;
  if (!SetThreadStackGuarantee(&keep))
    return GetLastError();
  counting.store(GetCurrentThreadId());
  j.body(j.data);
  counting.store(0);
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

} // namespace

std::string stack::run(std::size_t bytes, void (*body)(void *), void *data) {
  if (bytes > ~std::size_t{0} - extra)
    return reason(ERROR_NOT_ENOUGH_MEMORY);
  job j{body, data};
  void *const handler = AddVectoredExceptionHandler(1, overflow);
  if (handler == nullptr)
    return reason(GetLastError());
  DWORD e = 0;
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
  return e == 0 ? std::string() : reason(e);
}

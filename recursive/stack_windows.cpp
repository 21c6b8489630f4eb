// SPDX-License-Identifier: MIT
// The stack on Windows: a thread whose stack is reserved at the size asked,
// and a vectored exception handler that turns an overflow of that thread's
// stack into the overflow line. SetThreadStackGuarantee keeps enough of the
// stack back for the handler, which runs on the stack that overflowed.
// Windows offers no run on the calling thread (run_on_caller): where the
// thread or the memory for its stack cannot be had, the failure stands.
#include "platform.h"

#include "reasons.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include <io.h>
#include <windows.h>
#include <winternl.h>

namespace {

using console::io::reason;

// Kept back below the usable stack for the handler.
constexpr ULONG guarantee = stack::guard;

// Reserved beyond the size asked: the guarantee, and as much again for the
// guard pages that the system places at the bottom of every thread stack.
constexpr std::size_t extra = std::size_t{2} * guarantee;

constexpr std::size_t page = 4096;

// The thread that runs the body, for the handler; 0 while none runs.
std::atomic<DWORD> running{0};

// The overflow line, and the handle it goes to, for the handler.
std::string_view line;
HANDLE target = INVALID_HANDLE_VALUE;

struct job {
  void (*body)(void *);
  void *data;
  std::size_t window;  // bytes watched at the top of the stack, if any
  std::size_t reached; // how deep the thread went into them
};

// Writes n bytes from p to h, whole: continued after a short write, and
// after a write that took nothing, as a pipe in the no-wait mode does
// while it is full. A handle opened for overlapped I/O, as its file mode
// tells, takes no write without an OVERLAPPED structure: it is written
// through one at the file position of a disk file, or at 0, and waited for
// on the handle itself. Made of system calls alone, for the handler.
void put_whole(HANDLE h, const char *p, std::size_t n) {
  FILE_MODE_INFORMATION mode{};
  IO_STATUS_BLOCK io{};
  const bool overlapped = NtQueryInformationFile(h, &io, &mode, sizeof mode,
                                                 FileModeInformation) >= 0 &&
                          (mode.Mode & (FILE_SYNCHRONOUS_IO_ALERT |
                                        FILE_SYNCHRONOUS_IO_NONALERT)) == 0;
  const bool disk = GetFileType(h) == FILE_TYPE_DISK;
  while (n > 0) {
    DWORD done = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (!overlapped) {
      if (!WriteFile(h, p, chunk, &done, nullptr))
        return;
    } else {
      LARGE_INTEGER at{};
      if (disk && !SetFilePointerEx(h, at, &at, FILE_CURRENT))
        return;
      OVERLAPPED o{};
      o.Offset = at.LowPart;
      o.OffsetHigh = static_cast<DWORD>(at.HighPart);
      if ((!WriteFile(h, p, chunk, nullptr, &o) &&
           GetLastError() != ERROR_IO_PENDING) ||
          !GetOverlappedResult(h, &o, &done, TRUE))
        return;
      at.QuadPart += done;
      if (disk && !SetFilePointerEx(h, at, nullptr, FILE_BEGIN))
        return;
    }
    if (done == 0)
      Sleep(1);
    p += done;
    n -= done;
  }
}

LONG CALLBACK fault(EXCEPTION_POINTERS *e) {
  if (e->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW ||
      GetCurrentThreadId() != running.load())
    return EXCEPTION_CONTINUE_SEARCH;
  put_whole(target, line.data(), line.size());
  TerminateProcess(GetCurrentProcess(), 1);
  return EXCEPTION_CONTINUE_SEARCH;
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
  const stack::shared::canvas c = stack::shared::lay(
      top, here - stack::shared::clearance, j.window, bottom);
  // From the top down: the system commits the stack beneath this
  // thread's frames in order, page by page.
  if (j.window > 0)
    stack::shared::cover(c);
  running.store(GetCurrentThreadId());
  j.body(j.data);
  running.store(0);
  if (j.window > 0)
    j.reached = stack::shared::depth(c, here, j.window, page);
  return 0;
}

// What a thread that CreateThread could not make lacked: the memory of its
// stack, or else the thread itself.
stack::cause lacking(DWORD e) {
  return e == ERROR_NOT_ENOUGH_MEMORY || e == ERROR_OUTOFMEMORY ||
                 e == ERROR_COMMITMENT_LIMIT || e == ERROR_INVALID_PARAMETER
             ? stack::cause::stack
             : stack::cause::thread;
}

} // namespace

stack::platform::attempt stack::platform::on_thread(task &t) {
  if (t.bytes > ~std::size_t{0} - extra)
    return {{cause::stack, reason(ERROR_NOT_ENOUGH_MEMORY)}};
  job j{t.body, t.data, t.window, 0};
  line = t.overflow;
  // Resolved here, not in the handler, which must call nothing more than
  // it needs.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  target = reinterpret_cast<HANDLE>(_get_osfhandle(t.err));
  DWORD e = 0;
  cause what = cause::none;
  bool ran = false;
  void *const handler = AddVectoredExceptionHandler(1, fault);
  if (handler == nullptr) {
    e = GetLastError();
    what = cause::thread;
  } else {
    HANDLE h = CreateThread(nullptr, t.bytes + extra, start, &j,
                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (h == nullptr) {
      e = GetLastError();
      what = lacking(e);
    } else {
      if (WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0 ||
          !GetExitCodeThread(h, &e)) {
        e = GetLastError();
        what = cause::thread;
        ran = true; // it may have
      } else if (e != 0) {
        what = cause::stack; // the guarantee could not be had
      } else {
        ran = true;
      }
      CloseHandle(h);
    }
    RemoveVectoredExceptionHandler(handler);
  }
  line = {};
  target = INVALID_HANDLE_VALUE;
  t.reached = j.reached;
  if (what == cause::none)
    return {{}, ran};
  return {{what, reason(e)}, ran};
}

// Windows offers no run on the calling thread with its overflow caught
// as one line: a failure of the thread stands.
bool stack::platform::run_on_caller(task &, std::uintptr_t) { return false; }

std::uintptr_t stack::platform::bottom() {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return low;
}

std::size_t stack::sure() { return room(); }

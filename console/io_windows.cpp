// SPDX-License-Identifier: MIT
// The exchange on Windows: the system handles behind the C runtime's
// descriptors, read with ReadFile, looked at with PeekNamedPipe, set back
// with SetFilePointerEx and written with WriteFile, in binary, so that no
// line end is translated and no byte is read ahead.
#include "console_io.h"
#include "reasons.h"

#include <algorithm>
#include <string>

#include <io.h>
#include <windows.h>

namespace console::io {

const std::string_view eol = "\r\n";
const bool ctrl_z_ends = true;

namespace {

DWORD last = 0; // the system's error of the last failure

long failed(DWORD e) {
  last = e;
  return -1;
}
bool unable(DWORD e) {
  last = e;
  return false;
}

// The system handle behind the C runtime's descriptor fd, which the runtime
// gives as an integer; nullptr where there is none.
HANDLE handle(int fd) {
  auto *const h = reinterpret_cast<HANDLE>( // NOLINT(performance-no-int-to-ptr)
      _get_osfhandle(fd));
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// Waits a little longer each time, up to 16 ms: an anonymous pipe tells no
// one when data comes, so an empty one is looked at again and again.
void pause(DWORD &ms) {
  Sleep(ms);
  ms = std::min<DWORD>(ms * 2, 16);
}

} // namespace

way open(int in) {
  HANDLE h = handle(in);
  if (h == nullptr)
    return way::bytes; // read tells why
  switch (GetFileType(h)) {
  case FILE_TYPE_DISK:
    return way::seek;
  case FILE_TYPE_PIPE: {
    // A socket is a pipe to GetFileType, but cannot be looked at.
    DWORD ready = 0;
    if (PeekNamedPipe(h, nullptr, 0, nullptr, &ready, nullptr) ||
        GetLastError() == ERROR_BROKEN_PIPE)
      return way::look;
    return way::bytes;
  }
  default:
    return way::bytes;
  }
}

void close(int) {}

long look(int in, std::span<char> to) {
  HANDLE h = handle(in);
  if (h == nullptr)
    return failed(ERROR_INVALID_HANDLE);
  for (DWORD ms = 1;; pause(ms)) {
    DWORD got = 0;
    if (!PeekNamedPipe(h, to.data(), DWORD(to.size()), &got, nullptr,
                       nullptr)) {
      const DWORD e = GetLastError();
      return e == ERROR_BROKEN_PIPE ? 0 : failed(e);
    }
    if (got > 0)
      return long(got);
  }
}

long read(int in, std::span<char> to) {
  HANDLE h = handle(in);
  if (h == nullptr)
    return failed(ERROR_INVALID_HANDLE);
  for (DWORD ms = 1;; pause(ms)) {
    DWORD got = 0;
    if (ReadFile(h, to.data(), DWORD(to.size()), &got, nullptr))
      return long(got);
    const DWORD e = GetLastError();
    // The end of the input, a pipe whose writer has closed it included.
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF)
      return 0;
    // Else only a pipe in the no-wait mode that has nothing yet is waited
    // on.
    if (e != ERROR_NO_DATA)
      return failed(e);
  }
}

long next(int) { return failed(ERROR_NOT_SUPPORTED); }

bool back(int in, std::size_t bytes) {
  LARGE_INTEGER by{};
  by.QuadPart = -static_cast<LONGLONG>(bytes);
  HANDLE h = handle(in);
  if (h == nullptr)
    return unable(ERROR_INVALID_HANDLE);
  return SetFilePointerEx(h, by, nullptr, FILE_CURRENT) ||
         unable(GetLastError());
}

bool put(int out, std::string_view line) {
  HANDLE h = handle(out);
  if (h == nullptr)
    return unable(ERROR_INVALID_HANDLE);
  for (DWORD ms = 1; !line.empty();) {
    DWORD put = 0;
    if (!WriteFile(h, line.data(), DWORD(line.size()), &put, nullptr))
      return unable(GetLastError());
    // A pipe in the no-wait mode takes nothing while it is full.
    if (put == 0)
      pause(ms);
    line.remove_prefix(put);
  }
  return true;
}

std::string failure() { return reason(last); }

} // namespace console::io

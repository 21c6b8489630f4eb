// SPDX-License-Identifier: MIT
// The exchange on Windows: the system handles behind the C runtime's
// descriptors, read with ReadFile, PeekNamedPipe and SetFilePointerEx and
// written with WriteFile, in binary, so that no line end is translated and
// no byte is read ahead.
#include "console_io.h"

#include <algorithm>
#include <array>
#include <string>

#include <io.h>
#include <windows.h>

namespace console::io {

const std::string_view eol = "\r\n";
const bool ctrl_z_ends = true;

namespace {

// The most that is read or looked at in one call.
constexpr DWORD block = 1 << 16;

// The bytes looked at or read: one question is read at a time.
std::array<char, block> buffer;

// The system's error as POSIX words, so that the diagnostics read alike
// everywhere; the number of any other.
std::string reason(DWORD e) {
  switch (e) {
  case ERROR_BROKEN_PIPE:
  case ERROR_NO_DATA: // the pipe is being closed
  case ERROR_PIPE_NOT_CONNECTED:
    return "Broken pipe";
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return "No space left on device";
  case ERROR_INVALID_HANDLE:
    return "Bad file descriptor";
  case ERROR_ACCESS_DENIED:
    return "Permission denied";
  case ERROR_DIRECTORY:
    return "Is a directory";
  default:
    return "system error " + std::to_string(e);
  }
}

// The system handle behind the C runtime's descriptor fd, which the runtime
// gives as an integer.
HANDLE handle(int fd) {
  return reinterpret_cast<HANDLE>( // NOLINT(performance-no-int-to-ptr)
      _get_osfhandle(fd));
}

// Reads at most size bytes into buffer. Returns how many, 0 at the end of
// the input (a pipe whose writer has closed it included), or -1 with the
// error in e. A pipe in the no-wait mode that has nothing yet is waited
// on.
long read_some(HANDLE h, DWORD size, DWORD &e) {
  for (;;) {
    DWORD got = 0;
    if (ReadFile(h, buffer.data(), size, &got, nullptr))
      return long(got);
    e = GetLastError();
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF)
      return 0;
    if (e != ERROR_NO_DATA)
      return -1;
    Sleep(1);
  }
}

// Takes size bytes from h, which were looked at there.
bool drop(HANDLE h, std::size_t size, DWORD &e) {
  while (size > 0) {
    const long got = read_some(h, DWORD(std::min<std::size_t>(size, block)), e);
    if (got <= 0)
      return got == 0;
    size -= std::size_t(got);
  }
  return true;
}

// Reads blocks into q, then sets h back to just after what q used.
std::string seeking(HANDLE h, question &q) {
  DWORD e = 0;
  while (!q.done) {
    const long got = read_some(h, block, e);
    if (got < 0)
      return reason(e);
    if (got == 0) {
      end(q);
      break;
    }
    const std::size_t used = feed(q, {buffer.data(), std::size_t(got)});
    LARGE_INTEGER back{};
    back.QuadPart = -static_cast<LONGLONG>(std::size_t(got) - used);
    // h seeked once; if it cannot now, the bytes cannot be given back.
    if (back.QuadPart != 0)
      (void)SetFilePointerEx(h, back, nullptr, FILE_CURRENT);
  }
  return {};
}

// Looks at a pipe with PeekNamedPipe and takes what q used. Where the pipe
// is empty, nothing tells when data comes without taking it, so a byte is
// read, waiting; it may be the one byte after the question. Sets unable,
// having taken nothing since the last look, where h cannot be looked at
// (a socket is a pipe to GetFileType).
std::string peeking(HANDLE h, question &q, bool &unable) {
  DWORD e = 0;
  while (!q.done) {
    DWORD got = 0;
    if (!PeekNamedPipe(h, buffer.data(), block, &got, nullptr, nullptr)) {
      e = GetLastError();
      unable = e != ERROR_BROKEN_PIPE;
      if (!unable)
        end(q);
      break;
    }
    if (got == 0) {
      const long one = read_some(h, 1, e);
      if (one < 0)
        return reason(e);
      if (one == 0)
        end(q);
      else
        feed(q, {buffer.data(), 1});
      continue;
    }
    if (!drop(h, feed(q, {buffer.data(), got}), e))
      return reason(e);
  }
  return {};
}

// Reads one byte at a time, so as to take at most one byte that q does
// not use.
std::string bytewise(HANDLE h, question &q) {
  DWORD e = 0;
  while (!q.done) {
    const long got = read_some(h, 1, e);
    if (got < 0)
      return reason(e);
    if (got == 0)
      end(q);
    else
      feed(q, {buffer.data(), 1});
  }
  return {};
}

} // namespace

std::string take(int in, question &q) {
  HANDLE h = handle(in);
  if (h == INVALID_HANDLE_VALUE || h == nullptr)
    return reason(ERROR_INVALID_HANDLE);
  switch (GetFileType(h)) {
  case FILE_TYPE_DISK:
    return seeking(h, q);
  case FILE_TYPE_PIPE: {
    bool unable = false;
    std::string why = peeking(h, q, unable);
    return unable ? bytewise(h, q) : why;
  }
  default:
    return bytewise(h, q);
  }
}

std::string put(int out, std::string_view line) {
  HANDLE h = handle(out);
  if (h == INVALID_HANDLE_VALUE || h == nullptr)
    return reason(ERROR_INVALID_HANDLE);
  while (!line.empty()) {
    DWORD put = 0;
    if (!WriteFile(h, line.data(), DWORD(line.size()), &put, nullptr))
      return reason(GetLastError());
    // A pipe in the no-wait mode takes nothing while it is full.
    if (put == 0)
      Sleep(1);
    line.remove_prefix(put);
  }
  return {};
}

} // namespace console::io

// SPDX-License-Identifier: MIT
// The words for a Windows error: the C runtime's for the POSIX error that
// stands for it where the manual pages name it, else FormatMessageA's.
#include "reasons.h"

#include <cerrno>
#include <cstring>

#include <windows.h>

namespace console::io {

namespace {

// The system's message for e on one line, without its final period, or an
// empty string where it has none.
std::string message(DWORD e) {
  char *text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, e, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string s;
  for (DWORD i = 0; i < n; ++i) {
    const char c = text[i];
    // A line break would split the diagnostic: lines are joined by a blank.
    if (c != '\r' && c != '\n')
      s += c;
    else if (!s.empty() && s.back() != ' ')
      s += ' ';
  }
  LocalFree(text);
  while (!s.empty() && (s.back() == ' ' || s.back() == '.'))
    s.pop_back();
  return s;
}

// The POSIX error that stands for e where the manual pages name the
// failure, or 0.
int posix(DWORD e) {
  switch (e) {
  case ERROR_BROKEN_PIPE:
  case ERROR_NO_DATA: // the pipe is being closed
  case ERROR_PIPE_NOT_CONNECTED:
    return EPIPE;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  case ERROR_INVALID_HANDLE:
    return EBADF;
  case ERROR_ACCESS_DENIED:
    return EACCES;
  case ERROR_DIRECTORY:
    return EISDIR;
  default:
    return 0;
  }
}

} // namespace

std::string reason(unsigned long e) {
  if (const int p = posix(e))
    return std::strerror(p);
  std::string s = message(e);
  return s.empty() ? "Unknown error " + std::to_string(e) : s;
}

} // namespace console::io

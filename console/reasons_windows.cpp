// SPDX-License-Identifier: MIT
// The words for a Windows error: POSIX's for those the manual pages name,
// else FormatMessageA's.
#include "reasons.h"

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

} // namespace

std::string reason(unsigned long e) {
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
    break;
  }
  std::string s = message(e);
  return s.empty() ? "Unknown error " + std::to_string(e) : s;
}

} // namespace console::io

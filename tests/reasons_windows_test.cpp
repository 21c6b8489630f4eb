// SPDX-License-Identifier: MIT
// The words for a Windows error that every diagnostic of the exchange and
// the stack gives: POSIX's where the manual pages name the failure, else
// the system's message on one line, and never a bare number.
#include "reasons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <windows.h>

namespace {

using console::io::reason;

TEST(reason, gives_the_c_runtime_words_of_the_posix_error) {
  const std::pair<DWORD, int> words[] = {
      {ERROR_BROKEN_PIPE, EPIPE},        {ERROR_NO_DATA, EPIPE},
      {ERROR_PIPE_NOT_CONNECTED, EPIPE}, {ERROR_DISK_FULL, ENOSPC},
      {ERROR_HANDLE_DISK_FULL, ENOSPC},  {ERROR_INVALID_HANDLE, EBADF},
      {ERROR_ACCESS_DENIED, EACCES},     {ERROR_DIRECTORY, EISDIR},
  };
  for (const auto &[e, p] : words) {
    // A copy: reason's own call of strerror may reuse the text's buffer.
    const std::string want = std::strerror(p);
    EXPECT_EQ(reason(e), want) << e;
  }
}

// The first line of the system's message for e, as FormatMessageA gives
// it, less a final period.
std::string first_line(DWORD e) {
  char text[512] = {};
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, e, 0, text, sizeof text, nullptr);
  std::string s(text, n);
  s = s.substr(0, s.find_first_of("\r\n"));
  while (!s.empty() && (s.back() == ' ' || s.back() == '.'))
    s.pop_back();
  return s;
}

// Codes that the manual pages do not name, among them those that the
// exchange and the stack meet: a handle opened for overlapped I/O read
// without a structure, a directory read, a short read of a message, a pipe
// not yet connected, a stack that cannot be had.
TEST(reason, gives_the_system_message_on_one_line_without_its_period) {
  const DWORD codes[] = {ERROR_INVALID_PARAMETER, ERROR_INVALID_FUNCTION,
                         ERROR_MORE_DATA,         ERROR_PIPE_LISTENING,
                         ERROR_NOT_ENOUGH_MEMORY, ERROR_COMMITMENT_LIMIT,
                         ERROR_FILE_NOT_FOUND,    ERROR_BAD_EXE_FORMAT};
  for (const DWORD e : codes) {
    const std::string r = reason(e);
    const std::string line = first_line(e);
    ASSERT_FALSE(line.empty()) << "the system has no message for " << e;
    EXPECT_EQ(r.substr(0, line.size()), line) << e;
    EXPECT_EQ(r.find_first_of("\r\n"), std::string::npos) << r;
    EXPECT_NE(r.back(), '.') << r;
    EXPECT_NE(r.back(), ' ') << r;
    EXPECT_EQ(r.find(std::to_string(e)), std::string::npos) << r;
  }
}

// Where the system has no message, the words say so and give the code.
TEST(reason, never_a_bare_number) {
  for (const DWORD e : {DWORD{0x20001234}, DWORD{99999}}) {
    ASSERT_TRUE(first_line(e).empty()) << "the system has a message for " << e;
    EXPECT_EQ(reason(e), "Unknown error " + std::to_string(e));
  }
}

} // namespace

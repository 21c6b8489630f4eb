// SPDX-License-Identifier: MIT
// The guard on the count's stack on Windows: an overflow of that stack ends
// in the diagnostic and status 1, written whole to a plain handle or one
// opened for overlapped I/O, and a stack too large is refused with the
// system's reason.
#include "paths.h"
#include "stack.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

// A negative coordinate never reaches an axis, so the recursion runs until
// the stack is gone.
void overflow(void *) {
  volatile std::int32_t i = -1;
  std::exit(paths(i, 1) == 0 ? 3 : 4);
}

TEST(guardDeathTest, overflow_ends_in_the_diagnostic) {
  EXPECT_EXIT(
      {
        stack::run(std::size_t{1} << 20, overflow, nullptr, 2,
                   "stack_test: out of stack\r\n");
        std::exit(5);
      },
      // The death test reads the line back in text mode, without its "\r".
      testing::ExitedWithCode(1), "^stack_test: out of stack\r?\n$");
}

// What the file name in the test's folder holds after a run whose body
// overflows, with the line going to the descriptor that opened gives for
// the file's path; the death test checks that the run ends with status 1
// and nothing on stderr.
std::string after_overflow_into(const char *name,
                                int (*opened)(const std::string &path)) {
  const std::string path = testing::TempDir() + name;
  (void)std::remove(path.c_str());
  EXPECT_EXIT(
      {
        const int fd = opened(path);
        if (fd < 0)
          std::exit(6);
        stack::run(std::size_t{1} << 20, overflow, nullptr, fd,
                   "stack_test: out of stack\r\n");
        std::exit(5);
      },
      testing::ExitedWithCode(1), "^$");
  std::ifstream f(path, std::ios::binary);
  std::string got{std::istreambuf_iterator<char>(f),
                  std::istreambuf_iterator<char>()};
  f.close();
  (void)std::remove(path.c_str());
  return got;
}

// The line goes to the descriptor given, here a file, and not to stderr.
TEST(guardDeathTest, overflow_line_goes_to_the_descriptor_given) {
  EXPECT_EQ(after_overflow_into("stack_test_overflow.txt",
                                [](const std::string &path) {
                                  return _open(path.c_str(),
                                               _O_WRONLY | _O_CREAT | _O_TRUNC |
                                                   _O_BINARY,
                                               _S_IREAD | _S_IWRITE);
                                }),
            "stack_test: out of stack\r\n");
}

// A descriptor for a new file at path, opened for overlapped I/O, that
// holds "held" and a line end, and whose file position lies after them; -1
// where none can be made.
int overlapped_holding(const std::string &path) {
  const std::string held = "held\r\n";
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return -1;
  OVERLAPPED o{};
  DWORD wrote = 0;
  const bool written =
      (WriteFile(h, held.data(), DWORD(held.size()), nullptr, &o) ||
       GetLastError() == ERROR_IO_PENDING) &&
      GetOverlappedResult(h, &o, &wrote, TRUE);
  LARGE_INTEGER at{};
  at.QuadPart = wrote;
  if (!written || !SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) {
    CloseHandle(h);
    return -1;
  }
  return _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_BINARY);
}

// A descriptor whose handle was opened for overlapped I/O takes the line
// through an OVERLAPPED structure, at its file position: after what the
// file held before.
TEST(guardDeathTest, overflow_line_goes_whole_to_an_overlapped_handle) {
  EXPECT_EQ(
      after_overflow_into("stack_test_overlapped.txt", overlapped_holding),
      "held\r\nstack_test: out of stack\r\n");
}

// Within a run, the thread's room is the bytes asked for and no more than
// the run reserves beyond them; the main thread has some.
TEST(stack, room_holds_the_bytes_asked_for) {
  struct ask {
    std::size_t bytes;
    std::size_t room = 0;
  };
  for (const std::size_t bytes :
       {std::size_t{1} << 20, (std::size_t{3} << 20) + 12345}) {
    ask a{bytes};
    const stack::result o = stack::run(
        bytes, [](void *p) { static_cast<ask *>(p)->room = stack::room(); }, &a,
        2, "");
    EXPECT_EQ(o.what, stack::cause::none) << o.why;
    EXPECT_GE(a.room, bytes);
    EXPECT_LE(a.room, bytes + 2 * stack::guard);
  }
  EXPECT_GT(stack::room(), std::size_t{256} << 10);
}

// A size whose reservation would wrap around, and all of a 64-bit system's
// user address space.
TEST(stack, says_why_when_it_cannot_be_had) {
  for (const std::size_t bytes :
       {~std::size_t{0}, ~std::size_t{0} - (std::size_t{128} << 10) + 1,
        std::size_t{1} << 47}) {
    const stack::result o = stack::run(
        bytes, [](void *) {}, nullptr, 2, "");
    EXPECT_EQ(o.what, stack::cause::stack) << bytes;
    EXPECT_NE(o.why, "") << bytes;
  }
}

} // namespace

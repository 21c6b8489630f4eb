// SPDX-License-Identifier: MIT
// The guard on the count's stack on Windows: an overflow of that stack ends
// in the diagnostic and status 1, and a stack too large is refused with the
// system's reason.
#include "recursive.h"
#include "stack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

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

// A size whose reservation would wrap around, and all of a 64-bit system's
// user address space.
TEST(stack, says_why_when_it_cannot_be_had) {
  for (const std::size_t bytes :
       {~std::size_t{0}, ~std::size_t{0} - (std::size_t{128} << 10) + 1,
        ~std::size_t{0} - (std::size_t{1} << 20), std::size_t{1} << 47}) {
    const stack::outcome o = stack::run(
        bytes, [](void *) {}, nullptr, 2, "");
    EXPECT_EQ(o.what, stack::failure::stack) << bytes;
    EXPECT_NE(o.why, "") << bytes;
  }
}

} // namespace

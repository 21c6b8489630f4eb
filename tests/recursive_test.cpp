// SPDX-License-Identifier: MIT
#include "deepest.h"
#include "recursive.h"
#include "stack.h"

#include <gtest/gtest.h>

namespace {

TEST(paths, small_grids) {
  struct {
    std::int32_t i, j, want;
  } const cases[] = {
      {0, 0, 1},        {0, 5, 1},           {5, 0, 1},         {1, 4, 5},
      {4, 1, 5},        {2, 3, 10},          {3, 2, 10},        {6, 6, 924},
      {10, 10, 184756}, {1, 100000, 100001}, {2, 1000, 501501},
  };
  for (const auto &c : cases)
    EXPECT_EQ(paths(c.i, c.j), c.want) << c.i << " " << c.j;
}

TEST(fits, counts_at_the_32_bit_limit) {
  struct {
    std::int32_t m, n;
    bool want;
  } const cases[] = {
      {0, 0, true},
      {2147483647, 0, true},
      {0, 2147483647, true},
      {1, 2147483646, true}, // 2147483647
      {1, 2147483647, false},
      {16, 17, true}, // 1166803110
      {17, 16, true},
      {17, 17, false},  // 2333606220
      {2, 65534, true}, // 2147450880
      {2, 65535, false},
      {2342, 3, true}, // 2146453540
      {2343, 3, false},
      {1000000000, 1000000000, false},
      {2147483647, 2147483647, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fits(c.m, c.n), c.want) << c.m << " " << c.n;
}

// The stack that need asks for holds the count, on grids nested deep along
// either call and along both, and the smallest grids need little.
TEST(need, holds_the_deepest_nesting) {
  frames f;
  ASSERT_EQ(measure(f), "");
  ASSERT_GT(f.first, 0);
  EXPECT_GE(f.second, 0);
  EXPECT_GT(f.base, 0);
  EXPECT_LE(need(f, 0, 0), std::int64_t{1} << 20);
  EXPECT_LE(need(f, 5, 5), std::int64_t{1} << 20);
  EXPECT_EQ(need(f, 2147483647, 0), need(f, 0, 0));

  struct question {
    std::int32_t m, n, want, got;
  } cases[] = {
      {100000, 1, 100001, 0}, {1, 100000, 100001, 0}, {1000, 2, 501501, 0},
      {2, 1000, 501501, 0},   {3, 150, 585276, 0},    {150, 3, 585276, 0},
      {10, 10, 184756, 0},
  };
  for (auto &q : cases) {
    const auto bytes = static_cast<std::size_t>(need(f, q.m, q.n));
    const std::string why = stack::run(
        bytes,
        [](void *p) {
          auto &c = *static_cast<question *>(p);
          c.got = paths(c.m, c.n);
        },
        &q);
    EXPECT_EQ(why, "");
    EXPECT_EQ(q.got, q.want) << q.m << " " << q.n;
  }
}

// The deepest grid along the first call that the budget takes uses at
// least half of it.
TEST(need, leaves_little_of_the_budget_unused) {
  frames f;
  ASSERT_EQ(measure(f), "");
  const std::int64_t d = deepest(f, true);
  EXPECT_GE(d * f.first, stack_budget / 2) << d << " levels";
}

} // namespace

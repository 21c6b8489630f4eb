// SPDX-License-Identifier: MIT
#include "deepest.h"
#include "recursive.h"
#include "stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace {

using recursive::frames;

// A grid, its count, and the count that paths gave.
struct question {
  std::int32_t m, n, want, got;
};

// Counts q on a stack of the given bytes, as the program would.
void count_on(std::int64_t bytes, question &q) {
  const std::string why = stack::run(
      static_cast<std::size_t>(bytes),
      [](void *p) {
        auto &c = *static_cast<question *>(p);
        c.got = paths(c.m, c.n);
      },
      &q, recursive::overflow_line());
  EXPECT_EQ(why, "");
  EXPECT_EQ(q.got, q.want) << q.m << " " << q.n;
}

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
    EXPECT_EQ(recursive::fits(c.m, c.n), c.want) << c.m << " " << c.n;
}

// The probe's figures for this build: the first call always nests, no
// level takes more than the guard can catch, the thread's start takes far
// less than the bound leaves it, and an optimising g++ makes the second
// call a loop.
TEST(measure, figures_of_this_build) {
  frames f;
  ASSERT_EQ(recursive::measure(f), "");
  EXPECT_GT(f.first, 0);
  EXPECT_LT(f.first, std::int64_t{stack::guard});
  EXPECT_GE(f.second, 0);
  EXPECT_LT(f.second, std::int64_t{stack::guard});
  EXPECT_GT(f.base, 0);
  EXPECT_LT(f.base, recursive::bound(0, 0) - std::int64_t{stack::guard});
  if (second_call_a_loop) {
    EXPECT_EQ(f.second, 0);
  }
  std::cout << "bytes a level: " << f.first << " / " << f.second << ", base "
            << f.base << "\n";
}

// How deep paths(d, 1) goes into a watched stack.
std::size_t reach_of(std::int32_t d) {
  static std::int32_t (*volatile probed)(std::int32_t, std::int32_t) = paths;
  struct chain {
    std::int32_t d;
  } c{d};
  std::size_t reached = 0;
  const std::string why = stack::reach(
      std::size_t{1} << 20, std::size_t{512} << 10,
      [](void *p) { (void)probed(static_cast<chain *>(p)->d, 1); }, &c,
      recursive::overflow_line(), reached);
  EXPECT_EQ(why, "");
  return reached;
}

// No frame of paths is as large as the guard, which an overflow could
// otherwise step over: one level more never goes deeper by that much.
TEST(measure, no_frame_steps_over_the_guard) {
  std::size_t last = reach_of(100);
  std::size_t largest = 0;
  for (std::int32_t d = 101; d <= 140; ++d) {
    const std::size_t now = reach_of(d);
    largest = std::max(largest, now - std::min(now, last));
    last = now;
  }
  EXPECT_GT(largest, 0U);
  EXPECT_LT(largest, stack::guard);
}

// The bound holds every grid nested up to shallow deep without a probe,
// and more than any build's figures ask for it; deeper grids get none.
TEST(bound, holds_shallow_grids_and_only_those) {
  frames f;
  ASSERT_EQ(recursive::measure(f), "");
  for (std::int32_t m = 0; m <= 33; ++m)
    for (std::int32_t n = 0; n <= 33; ++n) {
      const std::int64_t b = recursive::bound(m, n);
      if (m != 0 && n != 0 && m + n - 1 > recursive::shallow) {
        EXPECT_EQ(b, 0) << m << " " << n;
        continue;
      }
      EXPECT_GE(b, recursive::need(f, m, n)) << m << " " << n;
      EXPECT_LE(b, recursive::budget);
    }
  EXPECT_GT(recursive::bound(2147483647, 0), 0);
  EXPECT_GT(recursive::bound(0, 2147483647), 0);
  EXPECT_EQ(recursive::bound(2, 65534), 0);
  EXPECT_EQ(recursive::bound(1, 2147483646), 0);
}

// Levels of d frames each nearly as large as the guard allows, every page
// of them written, as a build with the largest frames would take them.
void large_frames(std::int32_t d) {
  if (d == 0)
    return;
  constexpr std::size_t frame = stack::guard - 4096;
  auto *const p = static_cast<volatile char *>(__builtin_alloca(frame));
  for (std::size_t k = 0; k < frame; k += 1024)
    p[k] = 1;
  large_frames(d - 1);
  p[0] = 2; // after the call, so that it is not a tail call
}

// The bound holds a shallow grid's nesting even where every level takes
// a frame nearly as large as the guard.
TEST(boundDeathTest, holds_the_largest_frames) {
  struct grid {
    std::int32_t m, n;
  };
  for (const grid g : {grid{16, 17}, grid{1, 32}, grid{1, 1}}) {
    EXPECT_EXIT(
        {
          grid h = g;
          (void)stack::run(
              static_cast<std::size_t>(recursive::bound(h.m, h.n)),
              [](void *p) {
                const auto &q = *static_cast<grid *>(p);
                large_frames(q.m + q.n - 1);
              },
              &h, recursive::overflow_line());
          std::exit(0);
        },
        testing::ExitedWithCode(0), "^$")
        << g.m << " " << g.n;
  }
}

// The deepest shallow grids, counted on the stack that the bound gives.
TEST(bound, deepest_shallow_grids_counted) {
  question cases[] = {
      {32, 1, 33, 0}, {1, 32, 33, 0}, {5, 28, 237336, 0}, {2, 31, 528, 0}};
  for (auto &q : cases)
    count_on(recursive::bound(q.m, q.n), q);
}

// The refusal on hand-made figures: the stack needed in MiB, rounded up,
// against the budget; a grid that needs the budget exactly is taken; one
// nested call is named in the singular.
TEST(refusal, figures_and_wording) {
  constexpr std::int64_t b = recursive::budget;
  struct {
    frames f;
    std::int32_t m, n;
    const char *want;
  } const cases[] = {
      {{0, 1024, 0}, 838297, 1, ""},
      {{0, 1024, 0},
       838298,
       1,
       "838298 nested calls need 1025 MiB of stack, more than the budget "
       "of 1024 MiB"},
      {{0, 0, 1024}, 1, 838297, ""},
      {{0, 0, 1024},
       1,
       838298,
       "838298 nested calls need 1025 MiB of stack, more than the budget "
       "of 1024 MiB"},
      {{0, 1024, 0}, 1, 2147483646, ""},
      {{0, 1024, 0}, 2147483647, 0, ""},
      {{b / 2 - 32768, 0, 0}, 1, 1, ""},
      {{b / 2 - 32767, 0, 0},
       1,
       1,
       "1 nested call needs 1025 MiB of stack, more than the budget of 1024 "
       "MiB"},
      {{0, b, b},
       1,
       1,
       "1 nested call needs 1313281 MiB of stack, more than the budget of "
       "1024 MiB"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(recursive::refusal(c.f, c.m, c.n), c.want)
        << c.f.base << " " << c.f.first << " " << c.f.second << ": " << c.m
        << " " << c.n;
}

// The stack that need asks for holds the count, on grids nested deep along
// either call and along both, and the smallest grids need little.
TEST(need, holds_the_deepest_nesting) {
  frames f;
  ASSERT_EQ(recursive::measure(f), "");
  EXPECT_LE(recursive::need(f, 0, 0), std::int64_t{1} << 20);
  EXPECT_LE(recursive::need(f, 5, 5), std::int64_t{1} << 20);
  // On an axis the count is one call, however long the axis.
  EXPECT_LE(recursive::need(f, 2147483647, 0), std::int64_t{1} << 20);
  EXPECT_LE(recursive::need(f, 0, 2147483647), std::int64_t{1} << 20);

  question cases[] = {
      {100000, 1, 100001, 0}, {1, 100000, 100001, 0}, {1000, 2, 501501, 0},
      {2, 1000, 501501, 0},   {3, 150, 585276, 0},    {150, 3, 585276, 0},
      {10, 10, 184756, 0},
  };
  for (auto &q : cases)
    count_on(recursive::need(f, q.m, q.n), q);
}

// The deepest grid along each call that nests, that the budget takes,
// uses at least three quarters of it, as the margin of a quarter promises.
TEST(need, leaves_little_of_the_budget_unused) {
  frames f;
  ASSERT_EQ(recursive::measure(f), "");
  for (const bool first : {true, false}) {
    const std::int64_t per = first ? f.first : f.second;
    if (per == 0)
      continue; // a loop, which the budget does not bound
    const std::int64_t d = deepest(f, first);
    EXPECT_GE(d * per, recursive::budget / 4 * 3) << d << " levels";
  }
}

} // namespace

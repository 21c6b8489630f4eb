// SPDX-License-Identifier: MIT
#include "budget.h"
#include "deepest.h"
#include "diagnostics.h"
#include "fits.h"
#include "paths.h"
#include "probe.h"
#include "stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace {

using recursive::frames;

// A grid, its count, and the count that paths gave.
struct grid_count {
  std::int32_t m, n, want, got;
};

// Counts q on a stack of the given bytes, as the program would.
void count_on(std::int64_t bytes, grid_count &q) {
  const stack::result o = stack::run(
      static_cast<std::size_t>(bytes),
      [](void *p) {
        auto &c = *static_cast<grid_count *>(p);
        c.got = paths(c.m, c.n);
      },
      &q, 2, recursive::overflow_line());
  EXPECT_EQ(o.why, "");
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

// Whether C(m + n, m) is at most 2147483647, worked out another way than
// fits does: the product (r + 1) ... (r + k) for k = min(m, n) and
// r = max(m, n), exact in 32-bit limbs, then divided by 2, 3, ..., k in
// turn, each quotient being the product of k consecutive integers over a
// factorial that divides it.
bool fits_exactly(std::int32_t m, std::int32_t n) {
  const auto k = std::uint64_t(std::min(m, n));
  const auto rest = std::uint64_t(std::max(m, n));
  // C(s, k) grows with k up to s / 2, and C(42, 21) is 538257874440.
  if (k >= 21)
    return false;
  std::vector<std::uint32_t> limbs{1}; // least significant first
  for (std::uint64_t i = 1; i <= k; ++i) {
    std::uint64_t carry = 0;
    for (std::uint32_t &limb : limbs) {
      const std::uint64_t v = limb * (rest + i) + carry;
      limb = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
    if (carry != 0)
      limbs.push_back(static_cast<std::uint32_t>(carry));
  }
  for (std::uint64_t d = 2; d <= k; ++d) {
    std::uint64_t r = 0;
    for (std::size_t x = limbs.size(); x-- > 0;) { // from the top
      const std::uint64_t v = (r << 32) | limbs[x];
      limbs[x] = static_cast<std::uint32_t>(v / d);
      r = v % d;
    }
    EXPECT_EQ(r, 0U) << m << " " << n;
  }
  while (limbs.size() > 1 && limbs.back() == 0)
    limbs.pop_back();
  return limbs.size() == 1 && limbs[0] <= 2147483647U;
}

// The largest n for which C(m + n, m) fits, by fits_exactly, or -1.
std::int32_t largest_fitting(std::int32_t m) {
  if (!fits_exactly(m, 0))
    return -1;
  std::int32_t lo = 0;
  std::int32_t hi = std::numeric_limits<std::int32_t>::max();
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2 + 1;
    if (fits_exactly(m, mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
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
      {2147483646, 1, true},
      {2147483647, 1, false},
      {16, 17, true}, // 1166803110
      {17, 16, true},
      {17, 17, false},  // 2333606220
      {2, 65534, true}, // 2147450880
      {2, 65535, false},
      {65534, 2, true},
      {65535, 2, false},
      {65535, 65535, false},
      {2342, 3, true}, // 2146453540
      {2343, 3, false},
      {1000000000, 1000000000, false},
      {2147483647, 2147483647, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(fits_exactly(c.m, c.n), c.want) << c.m << " " << c.n;
    EXPECT_EQ(recursive::fits(c.m, c.n), c.want) << c.m << " " << c.n;
  }
}

// At every k: for each m, the largest n whose count fits, and the next n,
// both ways round; and every grid up to 40 by 40.
TEST(fits, agrees_at_the_edge_for_every_m) {
  std::vector<std::int32_t> sides;
  for (std::int32_t m = 0; m <= 40; ++m)
    sides.push_back(m);
  for (const std::int32_t m :
       {2342, 2343, 65534, 65535, 65536, 1000000, 2147483646, 2147483647})
    sides.push_back(m);
  for (const std::int32_t m : sides) {
    const std::int32_t n = largest_fitting(m);
    ASSERT_GE(n, 0) << m;
    EXPECT_TRUE(recursive::fits(m, n)) << m << " " << n;
    EXPECT_TRUE(recursive::fits(n, m)) << n << " " << m;
    if (n == std::numeric_limits<std::int32_t>::max())
      continue;
    EXPECT_FALSE(recursive::fits(m, n + 1)) << m << " " << n + 1;
    EXPECT_FALSE(recursive::fits(n + 1, m)) << n + 1 << " " << m;
  }
  for (std::int32_t m = 0; m <= 40; ++m)
    for (std::int32_t n = 0; n <= 40; ++n)
      EXPECT_EQ(recursive::fits(m, n), fits_exactly(m, n)) << m << " " << n;
}

// How deep paths(i, j) goes into a watched stack.
std::size_t reach_of(std::int32_t i, std::int32_t j) {
  static std::int32_t (*volatile probed)(std::int32_t, std::int32_t) = paths;
  struct chain {
    std::int32_t i, j;
  } c{i, j};
  std::size_t reached = 0;
  const stack::result o = stack::reach(
      std::size_t{1} << 20, std::size_t{512} << 10,
      [](void *p) {
        const auto &q = *static_cast<chain *>(p);
        (void)probed(q.i, q.j);
      },
      &c, 2, recursive::overflow_line(), reached);
  EXPECT_EQ(o.why, "");
  return reached;
}
std::size_t reach_of(std::int32_t d) { return reach_of(d, 1); }

// Bytes a level along a chain, by reaches at other depths than the
// probe's own, rounded down.
std::int64_t per_level(std::int32_t i0, std::int32_t j0, std::int32_t i1,
                       std::int32_t j1) {
  const std::size_t a = reach_of(i0, j0);
  const std::size_t b = reach_of(i1, j1);
  const std::int32_t levels = (i1 - i0) + (j1 - j0);
  return b <= a ? 0 : std::int64_t(b - a) / levels;
}

// The probe's figures for this build: they agree with what paths takes at
// other depths than the probe's, a loop (no stack a level) where it takes
// none; the first call always nests, no level takes more than the guard
// can catch, and the thread's start takes far less than the bound leaves
// it.
TEST(measure, figures_of_this_build) {
  frames f;
  ASSERT_EQ(recursive::measure(f), "");
  const std::int64_t first = per_level(100, 1, 1900, 1);
  const std::int64_t second = per_level(1, 100, 1, 1900);
  // A frame holding several inlined levels makes the figure a fraction,
  // which each rounds its own way.
  EXPECT_NEAR(double(f.first), double(first), 1 + double(first) / 8);
  EXPECT_NEAR(double(f.second), double(second), 1 + double(second) / 8);
  EXPECT_EQ(f.second == 0, second == 0);
  EXPECT_GT(f.first, 0);
  EXPECT_LT(f.first, std::int64_t{stack::guard});
  EXPECT_LT(f.second, std::int64_t{stack::guard});
  EXPECT_GT(f.base, 0);
  EXPECT_LT(f.base, recursive::bound(0, 0) - std::int64_t{stack::guard});
  std::cout << "bytes a level: " << f.first << " / " << f.second << ", base "
            << f.base << "\n";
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

// paths with frames of at least bytes a level along either call, every
// level's frame held across both of its calls: a build whose frames are
// that large. Not instrumented, so that a sanitizer keeps the frame as it
// is.
template <std::size_t bytes>
__attribute__((no_sanitize("address"))) std::int32_t heavy(std::int32_t i,
                                                           std::int32_t j) {
  if (i == 0 || j == 0)
    return 1;
  auto *const frame = static_cast<volatile char *>(__builtin_alloca(bytes));
  frame[0] = 1;
  const std::int32_t a = heavy<bytes>(i - 1, j);
  const std::int32_t b = heavy<bytes>(i, j - 1);
  return a + b + frame[0] - 1;
}

// A call that nests nothing, as on a stack that does not grow down.
std::int32_t flat(std::int32_t, std::int32_t) { return 1; }

// The probe's window: it doubles from 64 KiB until it holds the deeper
// runs of frames larger than paths', takes frames too large to watch in
// three quarters of its stack to fill the budget, and says so where the
// calls leave no mark.
TEST(measure, window_grows_with_the_frames) {
  constexpr std::int64_t b = recursive::budget;
  const struct {
    recursive::counter counted;
    std::int64_t least, most; // bytes a level of either call
    const char *why;
  } cases[] = {
      // Each level's frame takes more than the bytes of its alloca: the
      // call's own, up to some 400 bytes (s390x's save area among them).
      {heavy<192>, 192, 192 + 512, ""}, // 1024 levels beyond 64 KiB
      {heavy<300>, 300, 300 + 512, ""}, // and beyond 256 KiB
      {heavy<800>, b, b, ""},           // beyond 768 KiB
      {flat, 0, 0,
       "cannot measure the stack: the nested calls left no mark on it"},
  };
  for (const auto &c : cases) {
    frames f;
    EXPECT_EQ(recursive::measure(f, 2, c.counted), c.why) << c.least;
    if (*c.why != '\0')
      continue;
    EXPECT_GE(f.first, c.least);
    EXPECT_LE(f.first, c.most);
    EXPECT_GE(f.second, c.least);
    EXPECT_LE(f.second, c.most);
  }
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
              &h, 2, recursive::overflow_line());
          std::exit(0);
        },
        testing::ExitedWithCode(0), "^$")
        << g.m << " " << g.n;
  }
}

// The deepest shallow grids, counted on the stack that the bound gives.
TEST(bound, deepest_shallow_grids_counted) {
  grid_count cases[] = {
      {32, 1, 33, 0}, {1, 32, 33, 0}, {5, 28, 237336, 0}, {2, 31, 528, 0}};
  for (auto &q : cases)
    count_on(recursive::bound(q.m, q.n), q);
}

// Where no thread can be started, only a grid within the bound is counted
// on the calling thread, and only when its stack holds the bound and the
// margin.
TEST(counts_on_caller, only_shallow_grids_with_room_to_spare) {
  const auto room = [](std::int32_t m, std::int32_t n, std::int64_t more) {
    return static_cast<std::size_t>(recursive::bound(m, n) +
                                    recursive::caller_margin + more);
  };
  constexpr std::size_t plenty = std::size_t{1} << 30;
  struct {
    std::int32_t m, n;
    std::size_t room;
    bool want;
  } const cases[] = {
      {2, 3, room(2, 3, 0), true},
      {2, 3, room(2, 3, -1), false},
      {16, 17, room(16, 17, 0), true},
      {16, 17, room(16, 17, -1), false},
      {1, 32, room(1, 32, 0), true},
      {32, 1, plenty, true},
      {0, 2147483647, room(0, 1, 0), true},
      {2147483647, 0, room(0, 1, -1), false},
      {1, 33, plenty, false},
      {17, 17, plenty, false},
      {1, 2147483646, plenty, false},
      {0, 0, 0, false},
      {2, 3, 0, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(recursive::counts_on_caller(c.m, c.n, c.room), c.want)
        << c.m << " " << c.n << " in " << c.room;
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

  grid_count cases[] = {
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

// SPDX-License-Identifier: MIT
#include "binomial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

TEST(NK, known_values_at_the_limits) {
  struct {
    std::int32_t n, k;
    std::int64_t want;
  } const cases[] = {
      {0, 0, 1},
      {5, 0, 1},
      {5, 5, 1},
      {5, 1, 5},
      {5, 4, 5},
      {5, 2, 10},
      {5, 3, 10},
      {60, 30, 118264581564861424},
      {62, 31, 465428353255261088},
      {64, 32, 1832624140942590534},
      {66, 33, 7219428434016265740},
      {67, 33, 0}, // 14226520737620288370
      {68, 34, 0},
      {2147483647, 0, 1},
      {2147483647, 1, 2147483647},
      {2147483647, 2147483646, 2147483647},
      {2147483647, 2, 2305843005992468481},
      {3810779, 3, 9223371416043870029},
      {3810780, 3, 0},
      {361, 10, 9134638038697149616},
      {362, 10, 0},
      {2000000000, 1000000000, 0},
      {2147483647, 1073741823, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(NK(c.n, c.k), c.want) << "NK(" << c.n << ", " << c.k << ")";
}

// Against Pascal's triangle, where every entry is the sum of two exact ones
// until they pass the limit: NK is exact, or 0 exactly when C(n, k) > max.
TEST(NK, matches_pascal_triangle_for_every_k) {
  constexpr std::uint64_t over = std::uint64_t{1} << 63;
  std::vector<std::uint64_t> row{1};
  for (std::int32_t n = 0; n <= 200; ++n) {
    for (std::int32_t k = 0; k <= n; ++k) {
      const std::uint64_t c = row[std::size_t(k)];
      const std::int64_t want = c >= over ? 0 : std::int64_t(c);
      ASSERT_EQ(NK(n, k), want) << "NK(" << n << ", " << k << ")";
    }
    std::vector<std::uint64_t> next(row.size() + 1, 1);
    for (std::size_t k = 1; k < row.size(); ++k)
      next[k] = std::min(row[k - 1] + row[k], over);
    row = std::move(next);
  }
}

// C(n, k) and C(n, n - k) are one count, reached from either side; exact
// figures beyond the reach of the triangle above.
TEST(NK, mirrored_k_gives_the_same_count) {
  struct {
    std::int32_t n, k;
    std::int64_t want;
  } const cases[] = {
      {7, 3, 35},
      {40, 5, 658008},
      {63, 31, 916312070471295267},
      {66, 33, 7219428434016265740},
      {1000, 3, 166167000},
      {1000, 31, 0}, // about 7.6e58
      {2147483647, 2, 2305843005992468481},
      {2147483647, 3, 0}, // about 1.65e27
  };
  for (const auto &c : cases) {
    EXPECT_EQ(NK(c.n, c.k), c.want) << "NK(" << c.n << ", " << c.k << ")";
    EXPECT_EQ(NK(c.n, c.n - c.k), c.want)
        << "NK(" << c.n << ", " << c.n - c.k << ")";
  }
}

TEST(NK, sums_of_two_steps_near_the_largest_sum) {
  // C(n, 2) = n (n - 1) / 2 fits for every int32 n, the largest being
  // 2147483647 * 2147483646 / 2.
  for (std::int64_t n : {4LL, 65536LL, 3037000500LL / 2, 2147483646LL}) {
    const auto n32 = static_cast<std::int32_t>(n);
    EXPECT_EQ(NK(n32, 2), n * (n - 1) / 2) << n;
  }
  EXPECT_EQ(NK(2147483647, 2), 2305843005992468481);
}

} // namespace

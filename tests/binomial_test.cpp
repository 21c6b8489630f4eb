// SPDX-License-Identifier: MIT
#include "binomial.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();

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

TEST(NK, is_symmetric_in_k) {
  for (std::int32_t n : {7, 40, 63, 66, 1000, 2147483647})
    for (std::int32_t k : {0, 1, 2, 3, 5, 31, 33})
      if (k <= n) {
        EXPECT_EQ(NK(n, k), NK(n, n - k)) << n << " " << k;
      }
}

TEST(NK, sums_of_two_steps_near_the_largest_sum) {
  // C(n, 2) = n (n - 1) / 2 fits for every int32 n.
  for (std::int64_t n : {4LL, 65536LL, 3037000500LL / 2, 2147483646LL}) {
    const auto n32 = static_cast<std::int32_t>(n);
    EXPECT_EQ(NK(n32, 2), n * (n - 1) / 2) << n;
  }
  EXPECT_LE(NK(2147483647, 2), max);
}

} // namespace

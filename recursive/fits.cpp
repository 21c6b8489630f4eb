// SPDX-License-Identifier: MIT
#include "fits.h"

#include <algorithm>
#include <limits>

bool recursive::fits(std::int32_t m, std::int32_t n) {
  constexpr std::int64_t max = std::numeric_limits<std::int32_t>::max();
  const std::int64_t k = std::min(m, n);
  const std::int64_t s = std::int64_t{m} + n;
  // r runs through C(s - k + i, i), which grows with i; while it is at most
  // max, the product stays below 2^31 * 2^32.
  std::int64_t r = 1;
  for (std::int64_t i = 1; i <= k; ++i) {
    r = r * (s - k + i) / i;
    if (r > max)
      return false;
  }
  return true;
}

// SPDX-License-Identifier: MIT
// The deepest grids that recursive_paths takes on within its stack budget.
#pragma once

#include "budget.h"
#include "probe.h"

// The largest d for which the grid d by 1 (along the first call), or 1 by
// d (along the second), needs no more than the budget.
inline std::int32_t deepest(const recursive::frames &f, bool first) {
  std::int32_t lo = 1;
  std::int32_t hi = 2147483646;
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo + 1) / 2;
    if (recursive::need(f, first ? mid : 1, first ? 1 : mid) <=
        recursive::budget)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

// SPDX-License-Identifier: MIT
#include "paths.h"

std::int32_t paths(std::int32_t i, std::int32_t j) {
  if (i == 0)
    return 1;
  if (j == 0)
    return 1;
  // Two statements, so that the first step along i is always counted first.
  const std::int32_t a = paths(i - 1, j);
  const std::int32_t b = paths(i, j - 1);
  return a + b;
}

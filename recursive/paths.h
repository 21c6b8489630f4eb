// SPDX-License-Identifier: MIT
// The count of recursive_paths itself: a plain recursion in 32-bit
// arithmetic, with nothing of the stack, the run or the program around it.
#pragma once

#include <cstdint>

// Returns the number of monotone lattice paths from (i, j) to (0, 0),
// C(i + j, i), for i, j >= 0 and a count of at most 2147483647. Makes
// 2 * C(i + j, i) - 1 calls, nested i + j - 1 deep, or a single call when i
// or j is 0. Reentrant; it takes stack in proportion to i + j.
std::int32_t paths(std::int32_t i, std::int32_t j);

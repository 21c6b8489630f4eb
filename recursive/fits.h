// SPDX-License-Identifier: MIT
// The count's range: which grids recursive_paths counts in 32-bit
// arithmetic.
#pragma once

#include <cstdint>

namespace recursive {

// Tells whether C(m + n, m) is at most 2147483647, for m, n >= 0, in a few
// dozen steps at most.
bool fits(std::int32_t m, std::int32_t n);

} // namespace recursive

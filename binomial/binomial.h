// SPDX-License-Identifier: MIT
// binomial_paths: the number of monotone lattice paths across an m-by-n grid,
// C(m + n, m), by the multiplicative formula in 64-bit arithmetic.
#pragma once

#include <cstdint>

// Returns C(n, k) for 0 <= k <= n, exactly whenever it is at most
// 9223372036854775807, and 0 when it is larger. Works with the smaller of k
// and n - k and takes at most that many iterations less one; a count too
// large is seen within a few dozen of them.
std::int64_t NK(std::int32_t n, std::int32_t k);

namespace binomial {

// Runs one question of binomial_paths, as console.h says of each program's
// run.
int run(int in, int out, int err);

} // namespace binomial

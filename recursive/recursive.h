// recursive_paths: the number of monotone lattice paths across an m-by-n
// grid, counted one path at a time by a plain recursion in 32-bit arithmetic.
#pragma once

#include <cstdint>
#include <iosfwd>

// Returns the number of monotone lattice paths from (i, j) to (0, 0),
// C(i + j, i), for i, j >= 0 and a count of at most 2147483647. Makes
// 2 * C(i + j, i) - 1 calls, nested i + j - 1 deep, or a single call when i
// or j is 0.
std::int32_t paths(std::int32_t i, std::int32_t j);

// Tells whether C(m + n, m) is at most 2147483647, for m, n >= 0, in a few
// dozen steps at most.
bool fits(std::int32_t m, std::int32_t n);

// The stack that recursive_paths lets itself take, and the room it allows
// for each nested call of paths and for the frames beneath the first one.
constexpr std::int64_t stack_budget = std::int64_t{1} << 30;
constexpr std::int64_t frame_bytes = 48;
constexpr std::int64_t base_bytes = std::int64_t{256} << 10;
// The deepest nesting that the whole budget allows.
constexpr std::int64_t max_depth = (stack_budget - base_bytes) / frame_bytes;

// Sets the soft stack limit to the budget, or to the hard limit where that
// is lower, if paths can then nest depth calls deep. Returns 0 when it can,
// or the limit in bytes that is too small.
std::int64_t reserve(std::int64_t depth);

// Makes a stack overflow, or any other SIGSEGV, end the process with a
// diagnostic and status 1 rather than a crash. For the program's entry only.
void guard();

namespace recursive {

// Runs one question of recursive_paths: reads the grid size from in, writes
// the count line to out or a diagnostic to err, and returns the exit status.
int run(std::istream &in, std::ostream &out, std::ostream &err);

} // namespace recursive

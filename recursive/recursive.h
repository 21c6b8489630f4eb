// SPDX-License-Identifier: MIT
// recursive_paths: the number of monotone lattice paths across an m-by-n
// grid, counted one path at a time by a plain recursion in 32-bit arithmetic.
#pragma once

#include <cstdint>
#include <string>

// Returns the number of monotone lattice paths from (i, j) to (0, 0),
// C(i + j, i), for i, j >= 0 and a count of at most 2147483647. Makes
// 2 * C(i + j, i) - 1 calls, nested i + j - 1 deep, or a single call when i
// or j is 0.
std::int32_t paths(std::int32_t i, std::int32_t j);

// Tells whether C(m + n, m) is at most 2147483647, for m, n >= 0, in a few
// dozen steps at most.
bool fits(std::int32_t m, std::int32_t n);

// The stack that paths takes in this very build, in bytes: beneath the
// caller's frame at a shallow depth, and for each further level of each of
// its two calls. An optimising compiler may turn the second call into a
// loop, which takes no stack at all.
struct frames {
  std::int64_t base = 0;
  std::int64_t first = 0;  // per level of paths(i - 1, j)
  std::int64_t second = 0; // per level of paths(i, j - 1)
};

// Measures f by running paths along each chain, at two depths, on a
// painted stack of its own; takes microseconds. Returns an empty string, or
// the system's reason when that stack cannot be had.
std::string measure(frames &f);

// The stack that recursive_paths lets the count take.
constexpr std::int64_t stack_budget = std::int64_t{1} << 30;

// The stack to ask for to count m by n, with a margin over what f says
// the deepest nesting takes: at most m levels of the first call and n of
// the second lie on any chain of nested calls.
std::int64_t need(const frames &f, std::int32_t m, std::int32_t n);

namespace recursive {

// Runs one question of recursive_paths: reads the grid size from descriptor in,
// writes the count line to out or a diagnostic to err, and returns the exit
// status.
int run(int in, int out, int err);

} // namespace recursive

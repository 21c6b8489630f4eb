// SPDX-License-Identifier: MIT
// recursive_paths: the number of monotone lattice paths across an m-by-n
// grid, counted one path at a time by a plain recursion in 32-bit arithmetic,
// on a stack sized for the grid's nesting.
#pragma once

#include "paths.h"
#include "stack.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace recursive {

inline constexpr std::string_view prog = "recursive_paths";

// Tells whether C(m + n, m) is at most 2147483647, for m, n >= 0, in a few
// dozen steps at most.
bool fits(std::int32_t m, std::int32_t n);

// The stack that paths takes in this very build, in bytes: below the frame
// that calls it, down to a shallow depth; and for each further level of
// each of its two calls. An optimising compiler may turn the second call
// into a loop, which takes no stack at all.
struct frames {
  std::int64_t base = 0;
  std::int64_t first = 0;  // per level of paths(i - 1, j)
  std::int64_t second = 0; // per level of paths(i, j - 1)
};

// A function with the signature of paths, whose frames measure takes.
using counter = std::int32_t (*)(std::int32_t, std::int32_t);

// Measures f by running counted (paths, or in a test another) along each
// chain, at two depths, each run on a stack of its own whose top is watched
// from outside the frames; takes well under a millisecond. The watched
// window doubles from 64 KiB while the deeper runs go below it; frames too
// large for three quarters of the probe's stack to watch are taken to fill
// the budget. Returns an empty string, or why the figures cannot be had, as
// a diagnostic's message: the system's reason when the probe's thread
// cannot be started ("cannot start the count's thread: ") or its stack
// cannot be had ("cannot get a stack of 1 MiB: "), or a stack that the
// nested calls leave untouched (one that does not grow down). The probe's
// depths never overflow its stack for frames up to 1 KiB; if they did, the
// overflow line would go to err. Not reentrant.
std::string measure(frames &f, int err = 2, counter counted = paths);

// The stack that recursive_paths lets the count take.
inline constexpr std::int64_t budget = std::int64_t{1} << 30;

// Grids whose calls nest at most this deep are counted without measuring
// the frames; 16 by 17, the largest count answered but for the thin grids,
// nests 32 deep.
inline constexpr std::int32_t shallow = 32;

// The stack that holds the count of m by n in any build, for a grid whose
// calls nest at most shallow deep, or 0 for a deeper grid, whose frames
// must be measured. No level takes more than a frame, no frame more than
// the guard beneath the stack, and the thread's own start well under
// 256 KiB.
std::int64_t bound(std::int32_t m, std::int32_t n);

// The margin that counts_on_caller asks for over the bound: that which a body
// run on the calling thread is given (stack.h).
inline constexpr std::int64_t caller_margin = std::int64_t{stack::margin};

// Whether the count of m by n may run at once on the calling thread, as a
// plain build of the recursion would run it, with no thread, stack or
// guard of its own, for its calls surely cannot reach the end of the
// stack: a grid within bound, whose levels each take at most a guard's
// worth, when room, the bytes that the calling thread surely has below the
// caller's frame (stack::sure), holds the bound and caller_margin more.
bool counts_on_caller(std::int32_t m, std::int32_t n, std::size_t room);

// The stack to ask for to count m by n, with a margin over what f says
// the deepest nesting takes: at most m levels of the first call and n of
// the second lie on any chain of nested calls. For figures up to the
// budget.
std::int64_t need(const frames &f, std::int32_t m, std::int32_t n);

// The diagnostic's message when the count of m by n needs more stack than
// the budget by f, with the figures; an empty string when it fits.
std::string refusal(const frames &f, std::int32_t m, std::int32_t n);

// bytes as the diagnostics give a stack size: in MiB, rounded up.
std::string mebibytes(std::int64_t bytes);

// The diagnostic's message when a run of bytes of stack could not run its
// body, as o tells: its thread could not be started, or its stack (or
// another run) stood in the way; empty when it ran.
std::string unable(const stack::result &o, std::int64_t bytes);

// The line that an overflow of the count's stack ends in, whole.
std::string overflow_line();

// Runs one question of recursive_paths, as console.h says of each program's
// run. The count runs on the calling thread at once where counts_on_caller
// allows, else on a stack of its own as stack::run gives it (on the calling
// thread where no thread or no memory can be had and its room holds the
// grid); an overflow of its stack ends the process with the overflow line on
// err.
int run(int in, int out, int err);

} // namespace recursive

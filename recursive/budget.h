// SPDX-License-Identifier: MIT
// The budget: how much stack a grid's count is given, where it runs, and
// when it is refused.
#pragma once

#include "probe.h"
#include "stack.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace recursive {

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

} // namespace recursive

// SPDX-License-Identifier: MIT
// What the stack decides the same way on every system, held by stack.cpp:
// one run at a time, the paint that marks the watched top of a stack, and
// how deep a body went into it. Each system's file gives launch, which
// maps or reserves the stack, starts and joins the thread, sets the
// handler and writes the overflow line.
#pragma once

#include "stack.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace stack::shared {

// The word that fills a watched window before the body runs.
inline constexpr std::uint64_t paint = 0xa5a5a5a5a5a5a5a5;

// Paints the words [low, high), from the top down, so that a system that
// commits a stack as it is touched commits it in order, page by page.
// Volatile, so that no library call with a frame in there takes its place.
// Reentrant and async-signal-safe; never instrumented, as the words may lie
// below the stack pointer.
void cover(const volatile std::uint64_t *low, volatile std::uint64_t *high);

// How deep a body went below here into the painted words [low, high): from
// here down to the lowest word that no longer holds the paint, or 0 where
// that lies above here. window when that word lies within a page of low,
// as the body may then have gone deeper than is watched: a body whose
// frames are smaller than a page cannot pass that page unseen. Reentrant
// and async-signal-safe; never instrumented.
std::size_t depth(const volatile std::uint64_t *low,
                  const volatile std::uint64_t *high, std::uintptr_t here,
                  std::size_t window, std::size_t page);

// Runs body(data) as run promises; with a window, watches the top window
// bytes of its stack as reach promises and sets reached, else leaves
// reached alone. The caller holds the one run at a time. One for each
// system: stack_posix.cpp, stack_windows.cpp.
result launch(std::size_t bytes, std::size_t window, void (*body)(void *),
              void *data, int err, std::string_view overflow,
              std::size_t &reached);

} // namespace stack::shared

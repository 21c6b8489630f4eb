// SPDX-License-Identifier: MIT
// The interface between stack.cpp and each system's files. stack.cpp holds
// what the stack decides the same way on every system: one run at a time,
// where a body runs (on a thread of its own, or on the calling thread where
// none can be had) and the room below a frame. Both sides share the watch,
// in stack::shared: the paint that marks the watched top of a stack and how
// deep a body went into it. Each system gives the primitives in
// stack::platform: a thread on a stack of a given size, waited for; the
// body on the calling thread, where the system offers it; the bottom of the
// calling thread's stack; and on POSIX systems, whether a signal was sent.
#pragma once

#include "stack.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace stack::shared {

// The word that fills a watched window before the body runs.
inline constexpr std::uint64_t paint = 0xa5a5a5a5a5a5a5a5;

// Left between the frame that calls the body and the paint beneath it,
// where the paint is laid from within that frame: more than the rest of
// that frame and the painting's, which lie above the paint.
inline constexpr std::size_t clearance = 1024;

// The words [low, high) of a watched window.
struct canvas {
  volatile std::uint64_t *low;
  volatile std::uint64_t *high;
};

// The watched window of a stack whose top is top: the words of the window
// bytes below top, none below floor, and none at or above high, where
// frames lie already (high <= top; floor <= top). Empty where high lies
// below the window. Inline, as it is laid out in the frame that calls the
// body on Windows, which the probe measures from: so that frame keeps the
// layout of the arithmetic written there.
inline canvas lay(std::uintptr_t top, std::uintptr_t high, std::size_t window,
                  std::uintptr_t floor) {
  const std::uintptr_t lowest = top - floor < window ? floor : top - window;
  const std::uintptr_t end = high / 8 * 8;
  const std::uintptr_t start = (lowest + 7) / 8 * 8;
  // NOLINTBEGIN(performance-no-int-to-ptr)
  return {reinterpret_cast<volatile std::uint64_t *>(start < end ? start : end),
          reinterpret_cast<volatile std::uint64_t *>(end)};
  // NOLINTEND(performance-no-int-to-ptr)
}

// Paints c from the top down, so that a system that commits a stack as it
// is touched commits it in order, page by page. Volatile, so that no
// library call with a frame in there takes its place. Reentrant and
// async-signal-safe; never instrumented, as the words may lie below the
// stack pointer.
void cover(canvas c);

// How deep a body went below here into the painted c: from here down to
// the lowest word that no longer holds the paint, or 0 where that lies
// above here. window when that word lies within a page of c's bottom, as
// the body may then have gone deeper than is watched: a body whose frames
// are smaller than a page cannot pass that page unseen. Reentrant and
// async-signal-safe; never instrumented.
std::size_t depth(canvas c, std::uintptr_t here, std::size_t window,
                  std::size_t page);

} // namespace stack::shared

namespace stack::platform {

// A body to run as run and reach promise, with the top window bytes of its
// stack watched where window > 0; reached is set to how deep it went.
struct task {
  std::size_t bytes;
  std::size_t window;
  void (*body)(void *);
  void *data;
  int err; // where the overflow line goes
  std::string_view overflow;
  std::size_t reached = 0;
};

// What a try on a thread of its own did: its result, and whether the body
// ran, which no failure after it may run again.
struct attempt {
  result r;
  bool ran = false;
};

// Runs t on a thread of its own whose stack holds t.bytes with the guard
// below it, an overflow caught as run promises, and waits for it; sets
// t.reached where the body ran and t.window > 0. A stack or a thread that
// cannot be had, or a thread that keeps more of its stack than it was
// given beyond t.bytes, is cause::stack or cause::thread with the
// system's reason, or another. The caller holds the one run at a time.
// One for each system: stack_posix.cpp, stack_windows.cpp.
attempt on_thread(task &t);

// Runs t on the calling thread, whose stack goes down to low (as bottom()
// tells it), with the top of its watch clearance below the frame that calls
// the body, and an overflow into the guard's worth that room keeps back
// above low, or into the zone below it that the system keeps free of
// mappings, caught as run promises; true once it ran. The caller has
// checked that room holds t.bytes, and t.window with clearance, each with
// margin more.
// stack_posix.cpp; Windows offers no such run, and there it returns false
// at once, so that the thread's failure stands.
bool run_on_caller(task &t, std::uintptr_t low);

// The lowest address of the calling thread's stack that it may use, as
// stack.h's room tells it of each system; 0 where the system cannot tell.
// In room_linux.cpp, room_macos.cpp and stack_windows.cpp. Thread-safe; not
// for a signal handler.
std::uintptr_t bottom();

// On POSIX systems, whether a SIGSEGV or SIGBUS with this code was sent,
// not raised by the system for a fault, by this system's rule (stack.h):
// room_linux.cpp, room_macos.cpp. Async-signal-safe.
bool sent(int code);

} // namespace stack::platform

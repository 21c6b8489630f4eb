// SPDX-License-Identifier: MIT
// A stack of the caller's size for a deep recursion: asked of the operating
// system at the size the body needs, with an overflow guard below it, so
// that the depth a body reaches hangs neither on the stack limit nor on the
// layout of the main thread's stack. It knows nothing of the program that
// uses it. One implementation per platform, chosen by the build.
//
// What it assumes of the platform and of its caller:
// - The stack grows down, towards lower addresses. A caller of reach sees
//   it, and refuses to go on without it, where a deeper body reaches no
//   further.
// - No frame of the body is larger than guard: a larger one could step over
//   the guard into other memory, and the overflow would go unseen. The
//   tests check it of paths in each build.
// - One run at a time in the process. A second run while one is in
//   progress is refused with a reason.
// - On POSIX, the SIGSEGV and SIGBUS handlers are the process's, not the
//   thread's: while a run is in progress, run's handler stands in for
//   whatever the caller had set, and the caller's come back when it ends.
//   The body must not change them.
//
// The handler does this, and nothing else. A fault that the kernel raised
// for an access inside the guard writes the overflow line in a single write
// and ends the process with status 1. Any other fault meets the caller's
// handling when it recurs on return: the caller's handler, or the end of
// the process by the signal. A signal that was sent, not raised by a fault,
// gets what the caller's mask and handling would have given it: held
// pending while the caller's mask blocks it (sent again to the process
// after the run, so that it stays pending), dropped where the caller
// ignores it, passed to the caller's handler, or else the end of the
// process. On Windows, the handler sees only the overflow of the body's
// own thread, and writes the line with one WriteFile.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace stack {

// The inaccessible zone beneath the stack that an overflow runs into.
inline constexpr std::size_t guard = std::size_t{64} << 10;

// Runs body(data) on a thread of its own whose stack holds at least bytes
// bytes, none of them on the guard, and waits for it to end. An overflow of
// that stack writes overflow, a whole line with its end, to stderr in one
// write and ends the process with status 1. Returns an empty string, or the
// system's reason when the stack or the thread cannot be had. Not
// reentrant; see above for threads and signals.
std::string run(std::size_t bytes, void (*body)(void *), void *data,
                std::string_view overflow);

// Runs body(data) as run does, and sets reached to how deep the body went
// into its stack, in bytes below the frame that calls it, or to window
// when it may have gone deeper than the top window bytes of the stack,
// which alone are watched: when it wrote within a page of their bottom.
// A body whose frames are smaller than a page cannot pass that page
// unseen. The watch is set and read from outside the body's frames, so
// that it holds whatever the body's compiler or a sanitizer does with
// locals.
std::string reach(std::size_t bytes, std::size_t window, void (*body)(void *),
                  void *data, std::string_view overflow, std::size_t &reached);

} // namespace stack

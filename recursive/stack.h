// SPDX-License-Identifier: MIT
// A stack of the caller's size for a deep recursion: asked of the operating
// system at the size the body needs, with an overflow guard below it, so
// that the depth a body reaches depends neither on the stack limit nor on
// the layout of the main thread's stack. It knows nothing of the program
// that uses it. stack.cpp decides where a body runs, on every system alike,
// over each system's primitives (platform.h), which the build chooses.
//
// What it assumes of the platform and of its caller:
// - The stack grows down, towards lower addresses. A caller of reach sees
//   it, and refuses to go on without it, where a deeper body reaches no
//   further.
// - No frame of the body is larger than guard: a larger one could step over
//   the guard into other memory, and the overflow would go unseen. The
//   tests check it of paths in each build.
// - On macOS, built and never run here: that an access to the guard raises
//   SIGSEGV or SIGBUS with the address in si_addr, as on Linux, and that a
//   thread on a stack given to it (pthread_attr_setstack) keeps no more than
//   64 KiB of it for itself, as run checks of every POSIX system: a thread
//   that keeps more is a stack that could not be had.
// - On the calling thread, reach paints the watched window below the
//   caller's frame before the body runs: it assumes that the system grows
//   a stack for an access far below its stack pointer, as Linux does since
//   4.20 and macOS always.
// - One run at a time in the process. A second run while one is in
//   progress is refused with a reason.
// - On POSIX, the SIGSEGV and SIGBUS handlers are the process's, not the
//   thread's: while a run is in progress, run's handler stands in for
//   whatever the caller had set, and the caller's come back when it ends.
//   The body must not change them.
//
// The handler does this, and nothing else. A fault that the kernel raised
// for an access inside the guard writes the overflow line to the
// descriptor given and ends the process with status 1. Any other fault
// meets the caller's handling when it recurs on return: the caller's
// handler, or the end of the process by the signal, which takes the
// default where the caller ignored it. A signal that was sent,
// not raised by a fault, gets what the caller's mask and handling would have
// given it: held pending while the caller's mask blocks it (sent again to
// the process after the run, so that it stays pending), dropped where the
// caller ignores it, passed to the caller's handler, or else the end of the
// process.
//
// Sent or raised is told by the signal's code, by each system's rule: on
// Linux, sent for POSIX's codes of a sent signal and every code at most 0
// (room_linux.cpp). On macOS, whose codes cannot tell a sent SIGSEGV or
// SIGBUS from a raised one, every one is taken as raised (room_macos.cpp,
// built from Apple's published xnu sources, never run here): a sent one is
// lost. It is taken for a fault outside the guard, so the caller's handling
// comes back at once, for the rest of the run (the default where the caller
// ignored the signal, so that another one ends the process), with no call
// of the caller's handler and nothing held for its mask, and an overflow
// after it ends the process by the signal, without the overflow line.
//
// The overflow line is written whole to the descriptor given, continued
// after a short write and, where the descriptor does not block, after
// waiting for room (write, poll and nanosleep on POSIX, which are
// async-signal-safe; WriteFile on the handle behind the C runtime's
// descriptor on Windows, found before the run). On POSIX, a write that
// keeps failing with EINTR or EAGAIN is made again at once 8 times in a
// row, then after pauses from 1 ms doubling up to 16 ms, as console_io.h's
// waits pause; one after a poll that cannot wait (POLLNVAL) is made again
// after such a pause every time: a wait costs a sliver of a CPU, never a
// spin. A write that fails otherwise leaves the rest unwritten. On
// Windows, the handler sees only the overflow of the body's own thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace stack {

// The inaccessible zone beneath the stack that an overflow runs into.
inline constexpr std::size_t guard = std::size_t{64} << 10;

// What kept a run from running its body.
enum class cause {
  none,   // the body ran
  stack,  // the stack could not be had: its size, or the memory for it
  thread, // the thread could not be started, or waited for
  busy,   // another run is in progress
};

struct result {
  cause what = cause::none;
  std::string why; // the system's reason, or another; empty with none
};

// What the calling thread's room must hold beyond the bytes of a body run
// there, or by a count that recursive_paths runs at once on it: more than
// the gap that Linux leaves below a growing stack with 4 KiB pages, and
// than the pages that Windows guards at the bottom of one.
inline constexpr std::size_t margin = std::size_t{1} << 20;

// Runs body(data) on a thread of its own whose stack holds at least bytes
// bytes, none of them on the guard, and waits for it to end. An overflow of
// that stack writes overflow, a whole line with its end, to the descriptor
// err (on Windows one of the C runtime's) and ends the process with status
// 1. Not reentrant; see above for threads and signals.
//
// Where that thread cannot be started, the memory for its stack cannot be
// had, or the thread keeps more than 64 KiB of it for itself, the body runs
// on the calling thread instead, if room() holds bytes and margin more (on
// POSIX; Windows offers no such run, and there the failure stands). An
// overflow there, into the zone that the system keeps below the stack, or
// into the guard's worth that room keeps back, ends the same way; the
// handler's own stack is then part of the program. Else the failure is
// returned, as it was: cause::stack with "the thread takes more than 64 KiB
// of it for itself" for a thread that keeps more.
result run(std::size_t bytes, void (*body)(void *), void *data, int err,
           std::string_view overflow);

// Runs body(data) as run does, on the calling thread where run would,
// and sets reached to how deep the body went
// into its stack, in bytes below the frame that calls it, or to window
// when it may have gone deeper than the top window bytes of the stack,
// which alone are watched: when it wrote within a page of their bottom.
// A body whose frames are smaller than a page cannot pass that page
// unseen. The watch is set and read from outside the body's frames, so
// that it holds whatever the body's compiler or a sanitizer does with
// locals.
result reach(std::size_t bytes, std::size_t window, void (*body)(void *),
             void *data, int err, std::string_view overflow,
             std::size_t &reached);

// The bytes of the calling thread's own stack below the caller's frame, as
// the system tells them, less a guard's worth for what it keeps at the
// bottom; 0 when the system cannot tell. The bottom comes from one file for
// each system:
// - Linux: for the main thread, whose stack grows on demand, down to what
//   the stack limit (RLIMIT_STACK) allows from the top of its mapping, or
//   to the mapping below, whichever is nearer, as /proc/self/maps shows
//   them; for another thread, and where /proc cannot be read, the
//   thread's attributes (pthread_getattr_np), which for the main thread
//   give glibc's reading of the same, or musl's part mapped so far. 0 for
//   the main thread under a stack limit below margin, unread: the reading
//   takes some 5 KiB of stack, which a stack that small need not hold.
// - macOS: pthread_get_stackaddr_np and pthread_get_stacksize_np, whose
//   size for the main thread is what the stack limit gives; built, not run
//   here.
// - Windows: GetCurrentThreadStackLimits.
// Thread-safe; not for a signal handler.
std::size_t room();

// The bytes below the caller's frame that the calling thread surely has,
// told without reading the system's record of its mappings: on Linux, for
// the main thread, three quarters of the stack limit less 256 KiB, since
// the system gives a program's arguments and environment no more than a
// quarter of it and keeps mappings out of the rest (a limit raised by
// another process while the program runs is beyond this); 0 for any other
// thread, an unlimited stack or a limited address space. Elsewhere room().
// A few system calls at most. Thread-safe; not for a signal handler.
std::size_t sure();

} // namespace stack

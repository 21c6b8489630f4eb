// SPDX-License-Identifier: MIT
// What the stack takes of macOS beyond POSIX: the bottom of the calling
// thread's stack, from the system's own record of it, and how a sent signal
// is told from a fault. Built here, never run.
#include "platform.h"

#include <cstdint>

#include <pthread.h>

// The thread's top less its size, which for the main thread is what the
// stack limit gives it. It assumes that the size counts no guard page, as
// Apple's manual says of pthread_get_stacksize_np, and the guard's worth
// that room keeps back covers one if it does.
std::uintptr_t stack::platform::bottom() {
  const pthread_t self = pthread_self();
  const auto top =
      reinterpret_cast<std::uintptr_t>(pthread_get_stackaddr_np(self));
  const std::size_t size = pthread_get_stacksize_np(self);
  const auto here =
      reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return size < top && here <= top ? top - size : 0;
}

std::size_t stack::sure() { return room(); }

// Never: every SIGSEGV and SIGBUS is taken as raised, since its code cannot
// tell a sent one here. So Apple's published xnu sources show, from which
// this is built, never run: on arm64 every SIGBUS that xnu raises has
// BUS_ADRALN and every SIGSEGV SEGV_ACCERR; on x86_64 every SIGBUS has
// BUS_ADRERR, and a general protection fault's SIGSEGV has the code 0, as
// a signal sent with kill has.
bool stack::platform::sent(int) { return false; }

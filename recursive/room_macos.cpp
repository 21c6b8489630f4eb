// SPDX-License-Identifier: MIT
// The calling thread's room on macOS, from the system's own record of the
// thread's stack: its top and its size, which for the main thread is what
// the stack limit gives it. Built here, never run: it assumes that the size
// counts no guard page, as Apple's manual says of pthread_get_stacksize_np,
// and the guard's worth that room keeps back covers one if it does.
#include "stack.h"

#include <cstdint>

#include <pthread.h>

std::size_t stack::room() {
  const pthread_t self = pthread_self();
  const auto top =
      reinterpret_cast<std::uintptr_t>(pthread_get_stackaddr_np(self));
  const std::size_t size = pthread_get_stacksize_np(self);
  const auto here =
      reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (size >= top || here > top)
    return 0;
  const std::uintptr_t bottom = top - size;
  if (here <= bottom + guard)
    return 0;
  return here - bottom - guard;
}

std::size_t stack::sure() { return room(); }

// SPDX-License-Identifier: MIT
// run, reach and room over each system's primitives: one run at a time,
// where a body runs, the room below a frame, and the watch of a stack's
// top that every system reads the same way.
#include "platform.h"

#include <algorithm>
#include <atomic>

namespace {

using stack::guard;

// Whether a run is in progress. A word, not a bool: some targets (riscv64)
// exchange a single byte only through libatomic, which the programs do not
// link.
std::atomic<int> busy{0};

// The bytes between here and bottom, less a guard's worth for what the
// system keeps at the bottom; 0 where bottom is unknown (0) or not that far
// below.
std::size_t between(std::uintptr_t here, std::uintptr_t bottom) {
  return bottom != 0 && here > bottom + guard ? here - bottom - guard : 0;
}

// Runs t on a thread of its own; where that thread or the memory for its
// stack cannot be had, or the thread keeps too much of its stack, on the
// calling thread instead, if its room holds what t asks with margin more.
// Else the thread's failure.
stack::result place(stack::platform::task &t) {
  using stack::cause;
  const stack::platform::attempt a = stack::platform::on_thread(t);
  if (a.ran || (a.r.what != cause::stack && a.r.what != cause::thread))
    return a.r;
  const auto here =
      reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t bottom = stack::platform::bottom();
  const std::size_t have = between(here, bottom);
  const std::size_t asked =
      std::max(t.bytes, t.window + stack::shared::clearance);
  if (have < asked || have - asked < stack::margin ||
      !stack::platform::run_on_caller(t, bottom))
    return a.r;
  return {};
}

stack::result once(std::size_t bytes, std::size_t window, void (*body)(void *),
                   void *data, int err, std::string_view overflow,
                   std::size_t &reached) {
  if (busy.exchange(1) != 0)
    return {stack::cause::busy, "another stack is in use"};
  stack::platform::task t{bytes, window, body, data, err, overflow};
  stack::result r = place(t);
  busy.store(0);
  if (window > 0)
    reached = t.reached;
  return r;
}

} // namespace

__attribute__((no_sanitize("address"))) void stack::shared::cover(canvas c) {
  while (c.high > c.low)
    *--c.high = paint;
}

__attribute__((no_sanitize("address"))) std::size_t
stack::shared::depth(canvas c, std::uintptr_t here, std::size_t window,
                     std::size_t page) {
  const volatile std::uint64_t *q = c.low;
  while (q < c.high && *q == paint)
    ++q;
  if (std::size_t(q - c.low) < page / 8)
    return window;
  const auto at = reinterpret_cast<std::uintptr_t>(q);
  return at < here ? here - at : 0;
}

stack::result stack::run(std::size_t bytes, void (*body)(void *), void *data,
                         int err, std::string_view overflow) {
  std::size_t unused = 0;
  return once(bytes, 0, body, data, err, overflow, unused);
}

stack::result stack::reach(std::size_t bytes, std::size_t window,
                           void (*body)(void *), void *data, int err,
                           std::string_view overflow, std::size_t &reached) {
  reached = 0;
  return once(bytes, window, body, data, err, overflow, reached);
}

std::size_t stack::room() {
  const auto here =
      reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return between(here, platform::bottom());
}

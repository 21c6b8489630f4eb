// SPDX-License-Identifier: MIT
// run and reach over each system's launch: one run at a time, and the
// watch of a stack's top that every system reads the same way.
#include "watch.h"

#include <atomic>

namespace {

// Whether a run is in progress. A word, not a bool: some targets (riscv64)
// exchange a single byte only through libatomic, which the programs do not
// link.
std::atomic<int> busy{0};

stack::result once(std::size_t bytes, std::size_t window, void (*body)(void *),
                   void *data, int err, std::string_view overflow,
                   std::size_t &reached) {
  if (busy.exchange(1) != 0)
    return {stack::cause::busy, "another stack is in use"};
  stack::result r =
      stack::shared::launch(bytes, window, body, data, err, overflow, reached);
  busy.store(0);
  return r;
}

} // namespace

__attribute__((no_sanitize("address"))) void
stack::shared::cover(const volatile std::uint64_t *low,
                     volatile std::uint64_t *high) {
  while (high > low)
    *--high = paint;
}

__attribute__((no_sanitize("address"))) std::size_t
stack::shared::depth(const volatile std::uint64_t *low,
                     const volatile std::uint64_t *high, std::uintptr_t here,
                     std::size_t window, std::size_t page) {
  const volatile std::uint64_t *q = low;
  while (q < high && *q == paint)
    ++q;
  if (std::size_t(q - low) < page / 8)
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

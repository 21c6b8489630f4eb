// SPDX-License-Identifier: MIT
// The probe: how much stack this very build's paths takes, from how deep
// its runs go into stacks whose tops are watched from outside.
#include "probe.h"

#include "budget.h"
#include "diagnostics.h"
#include "stack.h"

#include <algorithm>
#include <cstddef>

namespace {

// The probe's stack, and the two depths it measures at.
constexpr std::size_t probe_bytes = std::size_t{1} << 20;
constexpr std::int32_t near_depth = 256;
constexpr std::int32_t far_depth = 1024;

// The function measured, along one chain: called through a pointer that
// the compiler cannot see through, so that the probe runs the very code
// the count runs.
struct chain {
  std::int32_t i;
  std::int32_t j;
  recursive::counter counted;
};

void walk(void *data) {
  const auto &c = *static_cast<const chain *>(data);
  (void)c.counted(c.i, c.j);
}

// Bytes per level of one chain, from its reach at the two depths; 0 where
// the deeper run went no deeper, as a loop does.
std::int64_t per_level(std::size_t at_near, std::size_t at_far) {
  if (at_far <= at_near)
    return 0;
  return std::int64_t(at_far - at_near + (far_depth - near_depth) - 1) /
         (far_depth - near_depth);
}

} // namespace

std::string recursive::measure(frames &f, int err, counter counted) {
  const std::string line = overflow_line();
  // How deep paths(i, j) goes into the watched top of a stack.
  std::size_t window = std::size_t{64} << 10;
  const auto reach = [&](std::int32_t i, std::int32_t j, std::size_t &at) {
    chain c{i, j, counted};
    return stack::reach(probe_bytes, window, walk, &c, err, line, at);
  };
  for (;; window *= 2) {
    std::size_t a = 0;
    std::size_t b = 0;
    std::size_t x = 0;
    std::size_t y = 0;
    for (const stack::result &o :
         {reach(near_depth, 1, a), reach(far_depth, 1, b),
          reach(1, near_depth, x), reach(1, far_depth, y)}) {
      if (std::string why = unable(o, probe_bytes); !why.empty())
        return why;
    }
    f.first = per_level(a, b);
    f.second = per_level(x, y);
    f.base = std::int64_t(std::max(a, x));
    // Paint left below the deepest run: the figures hold, unless the first
    // call, which nests whatever the compiler does, left no mark: then the
    // stack does not grow down, or the watch sees nothing. Where the
    // deeper runs reached the window's bottom, so may the shallower ones,
    // and only a larger window tells.
    if (std::max(b, y) < window)
      return f.first != 0 ? std::string()
                          : "cannot measure the stack: the nested calls left "
                            "no mark on it";
    // Frames too large to measure here: take them to fill the budget.
    if (2 * window > probe_bytes / 4 * 3) {
      f.first = f.second = budget;
      return {};
    }
  }
}

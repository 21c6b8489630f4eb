// SPDX-License-Identifier: MIT
#include "recursive.h"

#include "console.h"
#include "stack.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

bool fits(std::int32_t m, std::int32_t n) {
  constexpr std::int64_t max = std::numeric_limits<std::int32_t>::max();
  const std::int64_t k = std::min(m, n);
  const std::int64_t s = std::int64_t{m} + n;
  // r runs through C(s - k + i, i), which grows with i; while it is at most
  // max, the product stays below 2^31 * 2^32.
  std::int64_t r = 1;
  for (std::int64_t i = 1; i <= k; ++i) {
    r = r * (s - k + i) / i;
    if (r > max)
      return false;
  }
  return true;
}

namespace {

constexpr std::int64_t kib = 1024;
constexpr std::int64_t mib = kib * kib;

// The probe's stack, and the two depths it measures at. Even the smallest
// frames of a real nesting reach past the probe's own at the deeper one.
constexpr std::size_t probe_bytes = std::size_t{1} << 20;
constexpr std::int32_t shallow = 256;
constexpr std::int32_t deep = 1024;
constexpr std::uint64_t paint = 0xa5a5a5a5a5a5a5a5;

// paths through a pointer the compiler cannot see through, so that the
// probe runs the very code the count runs.
std::int32_t (*volatile probed)(std::int32_t, std::int32_t) = paths;

// Sets at to an address below the frame of its caller: that of a local of
// its own, called through a pointer so that it is never inlined.
void below_caller(std::uintptr_t &at) {
  volatile unsigned char here = 0;
  at = reinterpret_cast<std::uintptr_t>(&here);
}
void (*volatile below)(std::uintptr_t &) = below_caller;

// The painted words [low, top) of the stack, beneath every frame of the
// probe. Written and read through volatile, so that no call of a library
// function, with a frame of its own in there, takes their place.
struct canvas {
  volatile std::uint64_t *low;
  volatile std::uint64_t *top;
};

// Paints c from the top down, so that a stack committed on first touch
// grows in order.
void paint_all(const canvas &c) {
  for (volatile std::uint64_t *p = c.top; p > c.low;)
    *--p = paint;
}

// Runs paths(i, j) and returns how many bytes of the canvas it wrote into,
// from the top down; paints them again.
std::int64_t reach(const canvas &c, std::int32_t i, std::int32_t j) {
  (void)probed(i, j);
  volatile std::uint64_t *p = c.low;
  while (p < c.top && *p == paint)
    ++p;
  paint_all(canvas{p, c.top});
  return (c.top - p) * std::int64_t{sizeof *p};
}

// Bytes per level of one chain, from its reach at the two depths, and the
// distance from the probe's mark down to the canvas.
std::int64_t per_level(std::int64_t near, std::int64_t far, std::int64_t gap) {
  if (far == 0)
    return 0; // a loop: not even the deeper run left the probe's frames
  if (near == 0)
    return (far + gap + deep - 1) / deep; // an upper bound
  return (far - near + (deep - shallow) - 1) / (deep - shallow);
}

void probe(void *data) {
  auto &f = *static_cast<frames *>(data);
  volatile unsigned char mark = 0;
  const auto at = reinterpret_cast<std::uintptr_t>(&mark);
  // Beneath a frame as large as below's, and a little more.
  std::uintptr_t under = 0;
  below(under);
  const std::uintptr_t top = (under - 512) / 8 * 8;
  const auto gap = std::int64_t(at - top);
  // The canvas is the free part of this thread's stack, below every object,
  // so its addresses come from integers.
  const auto word = [](std::uintptr_t a) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<volatile std::uint64_t *>(a);
  };
  // As much paint as the deeper runs need, from 64 KiB up to most of the
  // stack.
  for (std::uintptr_t size = std::uintptr_t{64} << 10;; size *= 2) {
    const canvas c{word(top - size), word(top)};
    paint_all(c);
    const std::int64_t a = reach(c, shallow, 1);
    const std::int64_t b = reach(c, deep, 1);
    const std::int64_t x = reach(c, 1, shallow);
    const std::int64_t y = reach(c, 1, deep);
    f.first = per_level(a, b, gap);
    f.second = per_level(x, y, gap);
    f.base = gap + std::max(a, x);
    // Paint left below the deepest run: the figures hold.
    if (std::max(b, y) < std::int64_t(size) - 4096)
      return;
    // Frames too large to measure here: take them to fill the budget.
    if (2 * size > probe_bytes / 4 * 3) {
      f.first = f.second = stack_budget;
      return;
    }
  }
}

struct question {
  std::int32_t m = 0;
  std::int32_t n = 0;
  std::int32_t count = 0;
};

void count(void *data) {
  auto &q = *static_cast<question *>(data);
  q.count = paths(q.m, q.n);
}

std::string mebibytes(std::int64_t bytes) {
  return std::to_string((bytes + mib - 1) / mib) + " MiB";
}

} // namespace

std::string measure(frames &f) { return stack::run(probe_bytes, probe, &f); }

std::int64_t need(const frames &f, std::int32_t m, std::int32_t n) {
  // On an axis, paths returns at once. Elsewhere the margin is a quarter
  // more for each level; 512 levels more of each call, since a frame that
  // holds several inlined levels may be left after one; and room above the
  // first frame for the thread's own start.
  const std::int64_t levels = m == 0 || n == 0
                                  ? 0
                                  : (std::int64_t{m} + 512) * f.first +
                                        (std::int64_t{n} + 512) * f.second;
  return 64 * kib + 2 * f.base + levels + levels / 4;
}

int recursive::run(int in, int out, int err) {
  constexpr std::string_view prog = "recursive_paths";
  std::int32_t m = 0;
  std::int32_t n = 0;
  if (const int s = console::read(in, err, prog, m, n))
    return s;
  if (!fits(m, n))
    return console::refuse(err, prog, console::beyond,
                           "the count is larger than 2147483647");
  frames f;
  if (const std::string why = measure(f); !why.empty())
    return console::refuse(err, prog, console::beyond,
                           "cannot get a stack of " + mebibytes(probe_bytes) +
                               ": " + why);
  const std::int64_t bytes = need(f, m, n);
  if (bytes > stack_budget) {
    // The calls nest down to a point on an axis.
    const std::int64_t depth = std::int64_t{m} + n - 1;
    return console::refuse(
        err, prog, console::beyond,
        std::to_string(depth) +
            (depth == 1 ? " nested call needs " : " nested calls need ") +
            mebibytes(bytes) + " of stack, more than the budget of " +
            mebibytes(stack_budget));
  }
  question q{m, n};
  if (const std::string why = stack::run(std::size_t(bytes), count, &q);
      !why.empty())
    return console::refuse(err, prog, console::beyond,
                           "cannot get a stack of " + mebibytes(bytes) + ": " +
                               why);
  return console::write(out, err, prog, q.count);
}

#include "recursive.h"

#include "console.h"
#include "stack.h"

#include <algorithm>
#include <cstring>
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

// The probe's stack, and the two depths it measures at. At the deeper one
// even the smallest frames reach past the probe's own frames.
constexpr std::size_t probe_bytes = std::size_t{1} << 20;
constexpr std::int32_t shallow = 256;
constexpr std::int32_t deep = 1024;
constexpr unsigned char paint = 0xa5;

// paths through a pointer the compiler cannot see through, so that the
// probe runs the very code the count runs.
std::int32_t (*volatile probed)(std::int32_t, std::int32_t) = paths;

constexpr std::ptrdiff_t page = 4096;

// Paints [low, top) from the top down, a page at a time, so that a stack
// committed on first touch grows in order.
void paint_down(unsigned char *low, unsigned char *top) {
  while (top > low) {
    const std::ptrdiff_t step = std::min(page, top - low);
    top -= step;
    std::memset(top, paint, std::size_t(step));
  }
}

// The lowest byte of [low, top) that is no longer paint, or top.
unsigned char *lowest_written(unsigned char *low, const unsigned char *top) {
  static unsigned char clean[page];
  if (clean[0] != paint)
    std::memset(clean, paint, sizeof clean);
  // Whole pages while they are clean, then byte by byte.
  while (top - low >= page && std::memcmp(low, clean, page) == 0)
    low += page;
  while (low < top && *low == paint)
    ++low;
  return low;
}

// Runs paths(i, j) below mark, and returns how far below mark it wrote
// into the painted [low, top); paints that part again.
std::int64_t reach(const unsigned char *mark, unsigned char *low,
                   unsigned char *top, std::int32_t i, std::int32_t j) {
  (void)probed(i, j);
  unsigned char *const p = lowest_written(low, top);
  paint_down(p, top);
  return mark - p;
}

void probe(void *data) {
  auto &f = *static_cast<frames *>(data);
  unsigned char mark = 0;
  // Below mark, room for the frames of the probe's own calls; then as much
  // paint as the deeper runs need, from 64 KiB up to most of the stack. That
  // stack is no object of the language, so its address is read back through
  // volatile: the compiler cannot take it for an index into mark.
  unsigned char *volatile at = &mark;
  unsigned char *const top = at - 2 * kib;
  for (std::size_t size = std::size_t{64} << 10;; size *= 2) {
    unsigned char *const low = top - size;
    paint_down(low, top);
    const std::int64_t a = reach(&mark, low, top, shallow, 1);
    const std::int64_t b = reach(&mark, low, top, deep, 1);
    const std::int64_t c = reach(&mark, low, top, 1, shallow);
    const std::int64_t d = reach(&mark, low, top, 1, deep);
    constexpr std::int64_t levels = deep - shallow;
    f.first = (b - a + levels - 1) / levels;
    f.second = (d - c + levels - 1) / levels;
    f.base = std::max(b, d);
    // Paint left below the deepest run: the figures hold.
    if (std::max(b, d) < &mark - low - page)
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

int recursive::run(std::istream &in, std::ostream &out, std::ostream &err) {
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

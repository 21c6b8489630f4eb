// SPDX-License-Identifier: MIT
// One question of recursive_paths, from the grid size read to the count
// line written.
#include "recursive.h"

#include "budget.h"
#include "console.h"
#include "diagnostics.h"
#include "fits.h"
#include "paths.h"
#include "probe.h"
#include "stack.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// One grid and its count, handed to the stack that runs the count.
struct tally {
  std::int32_t m = 0;
  std::int32_t n = 0;
  std::int32_t count = 0;
};

void count(void *data) {
  auto &t = *static_cast<tally *>(data);
  t.count = paths(t.m, t.n);
}

} // namespace

int recursive::run(int in, int out, int err) {
  std::int32_t m = 0;
  std::int32_t n = 0;
  if (const int s = console::read(in, err, prog, m, n))
    return s;
  if (!fits(m, n))
    return console::refuse(err, prog, console::beyond,
                           "the count is larger than 2147483647");
  tally t{m, n};
  // A shallow grid whose nesting the calling thread surely holds is
  // counted there at once: its calls cannot reach the end of the stack, so
  // it needs no thread, no stack of its own and no guard.
  if (counts_on_caller(m, n, stack::sure())) {
    count(&t);
    return console::write(out, err, prog, t.count);
  }
  // A shallow grid is given its bound; a deeper one, or one whose bound
  // no thread or memory can be had for, what the probe measures this
  // build's frames to take, after the question is read and checked.
  const std::string line = overflow_line();
  const std::int64_t most = bound(m, n);
  std::int64_t bytes = most;
  stack::result o;
  if (most != 0)
    o = stack::run(std::size_t(most), count, &t, err, line);
  if (most == 0 || o.what == stack::cause::thread ||
      o.what == stack::cause::stack) {
    frames f;
    if (const std::string why = measure(f, err); !why.empty())
      return console::refuse(err, prog, console::beyond,
                             most == 0 ? why : unable(o, most));
    if (const std::string why = refusal(f, m, n); !why.empty())
      return console::refuse(err, prog, console::beyond, why);
    if (const std::int64_t measured = need(f, m, n);
        most == 0 || measured < most) {
      bytes = measured;
      o = stack::run(std::size_t(bytes), count, &t, err, line);
    }
  }
  if (const std::string why = unable(o, bytes); !why.empty())
    return console::refuse(err, prog, console::beyond, why);
  return console::write(out, err, prog, t.count);
}

// SPDX-License-Identifier: MIT
// One question of recursive_paths, from the grid size read to the count
// line written.
#include "console.h"
#include "recursive.h"
#include "stack.h"

#include <string>

namespace {

struct question {
  std::int32_t m = 0;
  std::int32_t n = 0;
  std::int32_t count = 0;
};

void count(void *data) {
  auto &q = *static_cast<question *>(data);
  q.count = paths(q.m, q.n);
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
  // The stack is measured only for a grid that nests deep, after the
  // question is read and checked.
  std::int64_t bytes = bound(m, n);
  if (bytes == 0) {
    frames f;
    if (const std::string why = measure(f, err); !why.empty())
      return console::refuse(err, prog, console::beyond, why);
    if (const std::string why = refusal(f, m, n); !why.empty())
      return console::refuse(err, prog, console::beyond, why);
    bytes = need(f, m, n);
  }
  question q{m, n};
  const std::string line = overflow_line();
  const stack::outcome o = stack::run(std::size_t(bytes), count, &q, err, line);
  if (o.what == stack::failure::thread && on_caller(m, n, stack::room()))
    count(&q);
  else if (const std::string why = unable(o, bytes); !why.empty())
    return console::refuse(err, prog, console::beyond, why);
  return console::write(out, err, prog, q.count);
}

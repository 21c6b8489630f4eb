// SPDX-License-Identifier: MIT
// How much stack a grid's count is given, and what is said when that is
// beyond the budget.
#include "budget.h"

#include "diagnostics.h"
#include "stack.h"

namespace {

constexpr std::int64_t kib = 1024;

// Above the first frame of paths: the thread's descriptor and its
// thread-local storage, and the frames that start the thread and call
// paths. Every build's probe finds far less.
constexpr std::int64_t start_room = 256 * kib;

} // namespace

std::int64_t recursive::bound(std::int32_t m, std::int32_t n) {
  // On an axis, paths returns at once.
  const std::int64_t depth = m == 0 || n == 0 ? 1 : std::int64_t{m} + n - 1;
  if (depth > shallow)
    return 0;
  return depth * std::int64_t{stack::guard} + start_room;
}

bool recursive::counts_on_caller(std::int32_t m, std::int32_t n,
                                 std::size_t room) {
  const std::int64_t b = bound(m, n);
  return b != 0 && room >= std::uint64_t(b + caller_margin);
}

std::int64_t recursive::need(const frames &f, std::int32_t m, std::int32_t n) {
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

std::string recursive::refusal(const frames &f, std::int32_t m,
                               std::int32_t n) {
  const std::int64_t bytes = need(f, m, n);
  if (bytes <= budget)
    return {};
  // The calls nest down to a point on an axis.
  const std::int64_t depth = std::int64_t{m} + n - 1;
  return std::to_string(depth) +
         (depth == 1 ? " nested call needs " : " nested calls need ") +
         mebibytes(bytes) + " of stack, more than the budget of " +
         mebibytes(budget);
}

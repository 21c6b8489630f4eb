#include "recursive.h"

#include "console.h"

#include <algorithm>
#include <csignal>
#include <limits>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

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

std::int64_t reserve(std::int64_t depth) {
  rlimit rl{};
  if (getrlimit(RLIMIT_STACK, &rl) != 0)
    return 0;
  std::int64_t cap = stack_budget;
  if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < rlim_t(cap))
    cap = std::int64_t(rl.rlim_max);
  if (depth > (cap - base_bytes) / frame_bytes)
    return cap;
  rl.rlim_cur = rlim_t(cap);
  if (setrlimit(RLIMIT_STACK, &rl) != 0)
    return cap;
  return 0;
}

namespace {

void overflow(int) {
  constexpr char message[] =
      "recursive_paths: the nested calls ran out of stack\n";
  (void)!::write(STDERR_FILENO, message, sizeof message - 1);
  _exit(console::beyond);
}

} // namespace

void guard() {
  // The handler needs a stack of its own, since it runs when the main one
  // is exhausted.
  static char alternate[1 << 16];
  stack_t ss{};
  ss.ss_sp = alternate;
  ss.ss_size = sizeof alternate;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_handler = overflow;
  sa.sa_flags = SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGBUS, &sa, nullptr);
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
  // The calls nest down to a point on an axis: m + n - 1 deep, or a single
  // call when the grid is already a line.
  const std::int64_t depth = m == 0 || n == 0 ? 1 : std::int64_t{m} + n - 1;
  if (const std::int64_t limit = reserve(depth)) {
    const std::string within =
        limit == stack_budget
            ? "the budget of 1 GiB"
            : "the hard limit of " + std::to_string(limit >> 10) + " KiB";
    return console::refuse(err, prog, console::beyond,
                           std::to_string(depth) +
                               " nested calls need more stack than " + within);
  }
  return console::write(out, err, prog, paths(m, n));
}

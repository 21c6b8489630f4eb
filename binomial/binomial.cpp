// SPDX-License-Identifier: MIT
#include "binomial.h"

#include "console.h"

#include <limits>
#include <numeric>
#include <string_view>

std::int64_t NK(std::int32_t n, std::int32_t k) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  if (n - k < k)
    k = n - k;
  if (k == 0)
    return 1;
  std::int64_t r = n;
  // Before the iteration for i, r holds C(n, i - 1), and i divides
  // C(n, i - 1) * (n - i + 1) = i * C(n, i).
  for (std::int32_t i = 2; i <= k; ++i) {
    const std::int64_t t = std::int64_t{n} - i + 1;
    if (r <= max / t) {
      r = r * t / i;
      continue;
    }
    // The product would overflow, though C(n, i) may not. With g the
    // greatest common divisor of r and i, i / g divides t, so C(n, i) is
    // (r / g) * (t / (i / g)). If even that overflows, so does C(n, k),
    // which is at least C(n, i) because i <= k <= n / 2.
    const std::int64_t g = std::gcd(r, std::int64_t{i});
    const std::int64_t a = r / g;
    const std::int64_t b = t / (i / g);
    if (a > max / b)
      return 0;
    r = a * b;
  }
  return r;
}

int binomial::run(int in, int out, int err) {
  constexpr std::string_view prog = "binomial_paths";
  std::int32_t m = 0;
  std::int32_t n = 0;
  if (const int s = console::read(in, err, prog, m, n))
    return s;
  if (std::int64_t{m} + n > std::numeric_limits<std::int32_t>::max())
    return console::refuse(err, prog, console::beyond,
                           "m + n is larger than 2147483647");
  const std::int64_t r = NK(m + n, m);
  if (r == 0)
    return console::refuse(err, prog, console::beyond,
                           "the count is larger than 9223372036854775807");
  return console::write(out, err, prog, r);
}

// SPDX-License-Identifier: MIT
// binomial_paths on arbitrary bytes: what is not a grid gets exactly the
// diagnostic due, a grid beyond 64 bits a one-line refusal, and any other
// grid the exact count.
#include "binomial.h"
#include "oracle.h"

#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::istringstream in(text);
  std::ostringstream out;
  std::ostringstream err;
  const int status = binomial::run(in, out, err);

  const grid g = expect(text);
  const u128 max = u128(INT64_MAX);
  const u128 c = g.ok ? count(g.m, g.n, max) : 0;
  const bool beyond = g.ok && (g.m + g.n > 2147483647 || c > max);
  if (!as_due("binomial_paths", g, beyond, c, status, out.str(), err.str()))
    std::abort();
  return 0;
}

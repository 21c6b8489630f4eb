// SPDX-License-Identifier: MIT
// recursive_paths on arbitrary bytes: what is not a grid gets exactly the
// diagnostic due, a grid beyond 32 bits a one-line refusal, and any other
// grid the exact count. Grids that would take long to count, or nest
// deep, are only checked where they are refused.
#include "oracle.h"
#include "recursive.h"

#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const grid g = expect(text);
  const u128 max = 2147483647;
  const u128 c = g.ok ? count(g.m, g.n, max) : 0;
  static recursive::frames f;
  static const bool measured = recursive::measure(f).empty();
  if (!measured)
    std::abort();
  const std::int64_t depth = g.m == 0 || g.n == 0 ? 1 : g.m + g.n - 1;
  const bool beyond = g.ok && (c > max || recursive::need(f, std::int32_t(g.m),
                                                          std::int32_t(g.n)) >
                                              recursive::budget);
  if (g.ok && !beyond && (c > 1000000 || depth > 20000))
    return 0;

  std::istringstream in(text);
  std::ostringstream out;
  std::ostringstream err;
  const int status = recursive::run(in, out, err);
  if (!as_due("recursive_paths", g, beyond, c, status, out.str(), err.str()))
    std::abort();
  return 0;
}

// SPDX-License-Identifier: MIT
// recursive_paths on arbitrary bytes, as descriptors.h's decode reads them:
// the text read from a pipe written in pieces and from a file. What is not
// a grid gets exactly the diagnostic due, a grid beyond 32 bits a one-line
// refusal, and any other grid the exact count; and stdin keeps, for the
// next reader, everything after what the question took. Grids that would
// take long to count, or nest deep, are only checked where they are
// refused.
#include "budget.h"
#include "descriptors.h"
#include "due.h"
#include "oracle.h"
#include "probe.h"
#include "recursive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const script s = decode({reinterpret_cast<const char *>(data), size});
  const oracle::grid g = oracle::expect(s.text);
  const oracle::u128 max = 2147483647;
  const oracle::u128 c = g.ok ? oracle::count(g.m, g.n, max) : 0;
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

  for (const bool through_pipe : {true, false}) {
    const ran r = on_descriptors(recursive::run, s, through_pipe);
    if (!oracle::as_due("recursive_paths", g, beyond, c, r.status, r.out,
                        r.err) ||
        r.left != std::string_view(s.text).substr(g.used))
      std::abort();
  }
  return 0;
}

// SPDX-License-Identifier: MIT
// binomial_paths on arbitrary bytes, as descriptors.h's decode reads them:
// the text read from a pipe written in pieces and from a file. What is not
// a grid gets exactly the diagnostic due, a grid beyond 64 bits a one-line
// refusal, and any other grid the exact count; and stdin keeps, for the
// next reader, everything after what the question took.
#include "binomial.h"
#include "descriptors.h"
#include "due.h"
#include "oracle.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const script s = decode({reinterpret_cast<const char *>(data), size});
  const oracle::grid g = oracle::expect(s.text);
  const auto max = oracle::u128(INT64_MAX);
  const oracle::u128 c = g.ok ? oracle::count(g.m, g.n, max) : 0;
  const bool beyond = g.ok && (g.m + g.n > 2147483647 || c > max);
  for (const bool through_pipe : {true, false}) {
    const ran r = on_descriptors(binomial::run, s, through_pipe);
    if (!oracle::as_due("binomial_paths", g, beyond, c, r.status, r.out,
                        r.err) ||
        r.left != std::string_view(s.text).substr(g.used))
      std::abort();
  }
  return 0;
}

// SPDX-License-Identifier: MIT
// binomial_paths on arbitrary bytes, read from a pipe and from a file: what
// is not a grid gets exactly the diagnostic due, a grid beyond 64 bits a
// one-line refusal, and any other grid the exact count; and stdin keeps,
// for the next reader, everything after what the question took.
#include "binomial.h"
#include "descriptors.h"
#include "oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const grid g = expect(text);
  const u128 max = u128(INT64_MAX);
  const u128 c = g.ok ? count(g.m, g.n, max) : 0;
  const bool beyond = g.ok && (g.m + g.n > 2147483647 || c > max);
  for (const bool through_pipe : {true, false}) {
    const ran r = on_descriptors(binomial::run, text, through_pipe);
    if (!as_due("binomial_paths", g, beyond, c, r.status, r.out, r.err) ||
        r.left != text.substr(g.used))
      std::abort();
  }
  return 0;
}

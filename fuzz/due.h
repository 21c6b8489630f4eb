// SPDX-License-Identifier: MIT
// What a program must do with a given input, worked out apart from the code
// under test: the reading rules of oracle.h, and the count in 128-bit
// arithmetic.
#pragma once

#include "oracle.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace oracle {

__extension__ using u128 = unsigned __int128;

// C(m + n, m) exactly, or any value above limit when it exceeds limit.
inline u128 count(std::int64_t m, std::int64_t n, u128 limit) {
  const std::int64_t k = m < n ? m : n;
  const std::int64_t s = m + n;
  u128 r = 1;
  for (std::int64_t i = 1; i <= k && r <= limit; ++i)
    r = r * u128(s - k + i) / u128(i);
  return r;
}

inline std::string decimal(u128 v) {
  std::string s;
  do
    s.insert(s.begin(), char('0' + int(v % 10)));
  while ((v /= 10) != 0);
  return s;
}

// A refusal is one line of printable text that names the program, and
// nothing on stdout.
inline bool refusal(std::string_view prog, const std::string &out,
                    const std::string &err) {
  return out.empty() && err.size() > prog.size() + 3 &&
         err.compare(0, prog.size() + 2, std::string(prog) + ": ") == 0 &&
         std::all_of(err.begin(), err.end() - 1,
                     [](char c) { return c >= 0x20 && c < 0x7f; }) &&
         err.back() == '\n';
}

// What one run of prog must have done with input that expect read as g:
// the diagnostic due where it is not a grid, a refusal with status 1 where
// the grid is beyond the program, and otherwise the count c.
inline bool as_due(std::string_view prog, const grid &g, bool beyond, u128 c,
                   int status, const std::string &out, const std::string &err) {
  if (!g.ok)
    return status == 2 && out.empty() &&
           err == std::string(prog) + ": " + g.why + "\n";
  if (beyond)
    return status == 1 && refusal(prog, out, err);
  return status == 0 && out == decimal(c) + "\n" && err.empty();
}

} // namespace oracle

// What the programs must do with a given input, worked out apart from the
// code under test: the reading rules on plain characters, and the count in
// 128-bit arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

__extension__ using u128 = unsigned __int128;

struct grid {
  bool ok = false; // false when the input is not a grid size
  std::int64_t m = 0;
  std::int64_t n = 0;
};

// Reads one number at p: white space, an optional sign, decimal digits.
// Returns false when there is none, or when it is negative or above 2^31 - 1.
inline bool number(std::string_view s, std::size_t &p, std::int64_t &v) {
  while (p < s.size() && (s[p] == ' ' || (s[p] >= '\t' && s[p] <= '\r')))
    ++p;
  bool minus = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-'))
    minus = s[p++] == '-';
  const std::size_t digits = p;
  bool big = false;
  v = 0;
  for (; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p) {
    v = v * 10 + (s[p] - '0');
    if (v > 2147483648)
      big = true, v = 2147483648;
  }
  if (p == digits || big)
    return false;
  if (minus)
    return v == 0;
  return v <= 2147483647;
}

inline grid expect(std::string_view s) {
  grid g;
  std::size_t p = 0;
  g.ok = number(s, p, g.m) && number(s, p, g.n);
  return g;
}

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

// A refusal is one line that names the program, and nothing on stdout.
inline bool refusal(std::string_view prog, const std::string &out,
                    const std::string &err) {
  return out.empty() && err.size() > prog.size() + 3 &&
         err.compare(0, prog.size() + 2, std::string(prog) + ": ") == 0 &&
         err.find('\n') == err.size() - 1;
}

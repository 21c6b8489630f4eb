// SPDX-License-Identifier: MIT
// What the programs must do with a given input, worked out apart from the
// code under test: the reading rules on plain characters, and the count in
// 128-bit arithmetic.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

__extension__ using u128 = unsigned __int128;

struct grid {
  bool ok = false; // false when the input is not a grid size
  std::string why; // then the diagnostic, after "program: "
  std::int64_t m = 0;
  std::int64_t n = 0;
  std::size_t used = 0; // the bytes of the input that the question took
};

inline bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text at p up to the next white space, as a diagnostic shows it: in
// quotes, at most 30 bytes and then "...", with the quote, the backslash
// and every byte outside printable ASCII escaped.
inline std::string quoted(std::string_view s, std::size_t p) {
  std::size_t end = p;
  while (end < s.size() && !space(s[end]))
    ++end;
  std::string q = "\"";
  for (const char c : s.substr(p, std::min<std::size_t>(end - p, 30))) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\')
      q += {'\\', c};
    else if (b >= 0x20 && b < 0x7f)
      q += c;
    else
      q += {'\\', 'x', "0123456789abcdef"[b / 16], "0123456789abcdef"[b % 16]};
  }
  q += '"';
  return end - p > 30 ? q + "..." : q;
}

// Reads the number named name at p: white space, an optional sign, decimal
// digits. Returns false, with the diagnostic in why, when there is none, or
// when it is negative or above 2^31 - 1. Leaves p after what the reading
// took: the digits, or the text quoted (at most 30 bytes of it).
inline bool number(std::string_view s, std::size_t &p, const std::string &name,
                   std::int64_t &v, std::string &why) {
  while (p < s.size() && space(s[p]))
    ++p;
  if (p == s.size()) {
    why = "the input ends before " + name;
    return false;
  }
  const std::size_t start = p;
  bool minus = false;
  if (s[p] == '+' || s[p] == '-')
    minus = s[p++] == '-';
  const std::size_t digits = p;
  v = 0;
  for (; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p)
    v = std::min<std::int64_t>(v * 10 + (s[p] - '0'), 2147483648);
  if (p == digits) {
    why = name + " is not a decimal integer: " + quoted(s, start);
    while (p < s.size() && p - start < 30 && !space(s[p]))
      ++p;
  } else if (minus && v != 0)
    why = name + " is negative";
  else if (v > 2147483647)
    why = name + " is larger than 2147483647";
  return why.empty();
}

inline grid expect(std::string_view s) {
  grid g;
  std::size_t p = 0;
  g.ok = number(s, p, "m", g.m, g.why) && number(s, p, "n", g.n, g.why);
  g.used = p;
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

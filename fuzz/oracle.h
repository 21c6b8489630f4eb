// SPDX-License-Identifier: MIT
// The reading rules of the programs worked out apart from the code under
// test, on plain characters: what a question reads of an input, how much
// of it it takes, and the diagnostic due. It needs only the standard
// library, so that the tests of any build can hold the parser to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace oracle {

struct grid {
  bool ok = false; // false when the input is not a grid size
  std::string why; // then the diagnostic, after "program: "
  std::int64_t m = 0;
  std::int64_t n = 0;
  std::size_t used = 0; // the bytes of the input that the question took
};

inline bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text at p up to the next white space, as a diagnostic shows it: in
// quotes, at most 30 bytes and then "...", with the quote and the backslash
// escaped, and every byte outside printable ASCII as \ and three octal
// digits.
inline std::string quoted(std::string_view s, std::size_t p) {
  std::size_t end = p;
  while (end < s.size() && !space(s[end]))
    ++end;
  std::string q = "\"";
  for (const char c : s.substr(p, std::min<std::size_t>(end - p, 30))) {
    const auto b = static_cast<unsigned char>(c);
    constexpr const char *octal = "01234567";
    if (c == '"' || c == '\\')
      q += {'\\', c};
    else if (b >= 0x20 && b < 0x7f)
      q += c;
    else
      q += {'\\', octal[b / 64], octal[b / 8 % 8], octal[b % 8]};
  }
  q += '"';
  return end - p > 30 ? q + "..." : q;
}

// Reads the number named name at p: white space, an optional sign, decimal
// digits. Returns false, with the diagnostic in why, when there is none
// (the input ends, or meets a Ctrl-Z where ctrl_z_ends), or when it is
// negative or above 2^31 - 1. Leaves p after what the reading took: the
// digits, or the text quoted (at most 30 bytes of it); not the Ctrl-Z.
inline bool number(std::string_view s, std::size_t &p, const std::string &name,
                   bool ctrl_z_ends, std::int64_t &v, std::string &why) {
  while (p < s.size() && space(s[p]))
    ++p;
  if (p == s.size() || (ctrl_z_ends && s[p] == '\x1a')) {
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

// The question that s holds: m and n, or the diagnostic due, and the bytes
// taken. A Ctrl-Z where a number is due ends the input where ctrl_z_ends.
inline grid expect(std::string_view s, bool ctrl_z_ends = false) {
  grid g;
  std::size_t p = 0;
  g.ok = number(s, p, "m", ctrl_z_ends, g.m, g.why) &&
         number(s, p, "n", ctrl_z_ends, g.n, g.why);
  g.used = p;
  return g;
}

} // namespace oracle

// SPDX-License-Identifier: MIT
// The reading rules on their own: the verdict on each input, and how much
// of it the question takes, whatever pieces it comes in.
#include "parse.h"

#include <gtest/gtest.h>

namespace {

using console::feed;
using console::parse;
using console::question;

struct row {
  const char *name;
  std::string in;
  std::string why; // empty when m and n are read
  std::int32_t m = 0;
  std::int32_t n = 0;
  std::size_t used = 0; // the bytes the question took
};

const row rows[] = {
    // Answered: everything up to the last digit of n, and nothing after.
    {"plain", "2 3", "", 2, 3, 3},
    {"line", "2 3\n", "", 2, 3, 3},
    {"blanks_first", "\t\n\v\f\r 2\r\n3\r\n", "", 2, 3, 10},
    {"signs_and_zeros", "+002 -0", "", 2, 0, 7},
    {"text_after", "2 3abc", "", 2, 3, 3},
    {"m_ended_by_n_sign", "2+3 x", "", 2, 3, 3},
    {"largest", "2147483647 0002147483647 9", "", 2147483647, 2147483647, 24},

    // The input ends before a number: all of it taken.
    {"empty", "", "the input ends before m", 0, 0, 0},
    {"blanks", " \n\t", "the input ends before m", 0, 0, 3},
    {"only_m", "5\n\n", "the input ends before n", 5, 0, 3},
    {"only_m_no_end", "5", "the input ends before n", 5, 0, 1},

    // A number out of range: taken to its last digit.
    {"negative", "-1 3", "m is negative", 0, 0, 2},
    {"negative_n", "1 -007\n", "n is negative", 1, 0, 6},
    {"smallest_int", "-2147483648", "m is negative", 0, 0, 11},
    {"above", "2147483648 1", "m is larger than 2147483647", 0, 0, 10},
    {"far_above", "1 99999999999999999999999 2", "n is larger than 2147483647",
     1, 0, 25},
    {"far_below", "-99999999999999999999999", "m is negative", 0, 0, 24},

    // Not a decimal integer: the text quoted, from its sign, is taken.
    {"letter", "x 3", "m is not a decimal integer: \"x\"", 0, 0, 1},
    {"fraction", "2.5 3", "n is not a decimal integer: \".5\"", 2, 0, 3},
    {"lone_sign", "+ 3", "m is not a decimal integer: \"+\"", 0, 0, 1},
    {"sign_at_end", "4 -", "n is not a decimal integer: \"-\"", 4, 0, 3},
    {"double_sign", "--5 3", "m is not a decimal integer: \"--5\"", 0, 0, 3},
    {"text_at_end", "1 ab", "n is not a decimal integer: \"ab\"", 1, 0, 4},
    {"thirty", "abcdefghijklmnopqrstuvwxyz0123 4",
     "m is not a decimal integer: \"abcdefghijklmnopqrstuvwxyz0123\"", 0, 0,
     30},
    {"thirty_at_end", "abcdefghijklmnopqrstuvwxyz0123",
     "m is not a decimal integer: \"abcdefghijklmnopqrstuvwxyz0123\"", 0, 0,
     30},
    {"thirty_one", "abcdefghijklmnopqrstuvwxyz01234 4",
     "m is not a decimal integer: \"abcdefghijklmnopqrstuvwxyz0123\"...", 0, 0,
     30},
    {"escapes", std::string("\"\\\x1b\x7f\0\xff\x1a", 7),
     R"(m is not a decimal integer: "\"\\\x1b\x7f\x00\xff\x1a")", 0, 0, 7},
};

void PrintTo(const row &r, std::ostream *os) { *os << r.name; }

void expect_verdict(const question &q, const row &r) {
  EXPECT_TRUE(q.done);
  EXPECT_EQ(q.why, r.why);
  if (r.why.empty()) {
    EXPECT_EQ(q.m, r.m);
    EXPECT_EQ(q.n, r.n);
  }
  EXPECT_EQ(q.used, r.used);
}

class rules : public testing::TestWithParam<row> {};

TEST_P(rules, whole_input) { expect_verdict(parse(GetParam().in), GetParam()); }

// Fed a byte at a time, the question takes every byte while it is not done,
// then none; the verdict is the same.
TEST_P(rules, byte_by_byte) {
  const row &r = GetParam();
  question q;
  for (std::size_t i = 0; i < r.in.size(); ++i) {
    const std::size_t used = feed(q, std::string_view(r.in).substr(i, 1));
    EXPECT_EQ(used, q.done ? 0U : 1U) << i;
  }
  end(q);
  expect_verdict(q, r);
}

// Cut anywhere in two, the input gives the same verdict and the same count.
TEST_P(rules, in_two_pieces) {
  const row &r = GetParam();
  for (std::size_t cut = 0; cut <= r.in.size(); ++cut) {
    question q;
    const std::size_t first = feed(q, std::string_view(r.in).substr(0, cut));
    const std::size_t second = feed(q, std::string_view(r.in).substr(cut));
    end(q);
    expect_verdict(q, r);
    EXPECT_EQ(first + second, r.used) << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(table, rules, testing::ValuesIn(rows),
                         [](const auto &info) { return info.param.name; });

// Every printable byte but the quote and the backslash is quoted as itself;
// every other byte as \xhh.
TEST(quote, every_byte) {
  for (int b = 0; b < 256; ++b) {
    const char c = char(b);
    if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= '0' && c <= '9') ||
        c == '+' || c == '-')
      continue;
    std::string shown(1, c);
    if (c == '"' || c == '\\')
      shown = std::string("\\") + c;
    else if (b < 0x20 || b > 0x7e) {
      constexpr char hex[] = "0123456789abcdef";
      shown = {'\\', 'x', hex[b >> 4], hex[b & 15]};
    }
    EXPECT_EQ(parse(std::string(1, c)).why,
              "m is not a decimal integer: \"" + shown + "\"")
        << b;
  }
}

// Where a Ctrl-Z ends the input, it does so only where a number is due,
// and is left for the next reader; within a number or a text it is a byte
// as any other.
TEST(ctrl_z, ends_the_input_only_where_a_number_is_due) {
  const struct {
    std::string in;
    std::string why;
    std::size_t used;
  } cases[] = {
      {"\x1a", "the input ends before m", 0},
      {" \r\n\x1a 2 3", "the input ends before m", 3},
      {"2\x1a 3", "the input ends before n", 1},
      {"2 \x1a", "the input ends before n", 2},
      {"2 3\x1a", "", 3},
      {"2 +\x1a", R"(n is not a decimal integer: "+\x1a")", 4},
      {"x\x1a", R"(m is not a decimal integer: "x\x1a")", 2},
  };
  for (const auto &c : cases) {
    const question q = parse(c.in, true);
    EXPECT_EQ(q.why, c.why) << c.in;
    EXPECT_EQ(q.used, c.used) << c.in;
  }
  // Without the rule, a Ctrl-Z is text like any other.
  EXPECT_EQ(parse("\x1a 2 3").why, "m is not a decimal integer: \"\\x1a\"");
}

} // namespace

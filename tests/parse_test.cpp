// SPDX-License-Identifier: MIT
// The reading rules on their own: the verdict on each input, and how much
// of it the question takes, whatever pieces it comes in.
#include "oracle.h"
#include "parse.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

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
    {"minus_zero_then_n", "-0 5", "", 0, 5, 4},
    {"signed_m_then_n_with_text", "+5 3x", "", 5, 3, 4},

    // The input ends before a number: all of it taken.
    {"empty", "", "the input ends before m", 0, 0, 0},
    {"blanks", " \n\t", "the input ends before m", 0, 0, 3},
    {"only_m", "5\n\n", "the input ends before n", 5, 0, 3},
    {"only_m_no_end", "5", "the input ends before n", 5, 0, 1},

    // A number out of range: taken to its last digit.
    {"negative", "-1 3", "m is negative", 0, 0, 2},
    {"negative_n", "1 -007\n", "n is negative", 1, 0, 6},
    {"signed_m_negative_n", "-0 -1", "n is negative", 0, 0, 5},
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
    // After a signed m, n is read afresh: no sign, value or text carried.
    {"signed_m_letter_n", "+2 x", "n is not a decimal integer: \"x\"", 2, 0, 4},
    {"signed_m_lone_sign_n", "-0 -", "n is not a decimal integer: \"-\"", 0, 0,
     4},
    {"signed_m_signed_text_n", "+12 +a", "n is not a decimal integer: \"+a\"",
     12, 0, 6},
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
     R"(m is not a decimal integer: "\"\\\033\177\000\377\032")", 0, 0, 7},
    {"escape_then_digits",
     std::string("\x01"
                 "abc",
                 4),
     R"(m is not a decimal integer: "\001abc")", 0, 0, 4},
    {"escape_then_octal",
     std::string("x\x1b"
                 "7",
                 3),
     R"(m is not a decimal integer: "x\0337")", 0, 0, 3},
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

INSTANTIATE_TEST_SUITE_P(reading, rules, testing::ValuesIn(rows),
                         [](const auto &info) { return info.param.name; });

// The bytes that a C string literal's body spells, by C's rules: an octal
// escape takes one to three octal digits, a hex escape every hex digit that
// follows; nothing where the body is not a valid literal's or an escape
// does not fit in a byte. Written apart from the code under test.
std::optional<std::string> c_string(std::string_view body) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  };
  const std::string_view simple = "'\"?\\abfnrtv";
  const std::string_view meant = "'\"?\\\a\b\f\n\r\t\v";
  std::string bytes;
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i++];
    if (c == '"' || c == '\n')
      return std::nullopt;
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (i == body.size())
      return std::nullopt;
    const char e = body[i++];
    unsigned value = 0;
    if (const auto at = simple.find(e); at != std::string_view::npos) {
      value = static_cast<unsigned char>(meant[at]);
    } else if (octal(e)) {
      value = unsigned(e - '0');
      for (int more = 0; more < 2 && i < body.size() && octal(body[i]); ++more)
        value = value * 8 + unsigned(body[i++] - '0');
    } else if (e == 'x' && i < body.size() && hex(body[i]) >= 0) {
      for (; i < body.size() && hex(body[i]) >= 0; ++i) {
        value = value * 16 + unsigned(hex(body[i]));
        if (value > 0xff)
          return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
    if (value > 0xff)
      return std::nullopt;
    bytes += static_cast<char>(value);
  }
  return bytes;
}

// The decoder itself: what C makes of a few bodies, the old hex form
// among them.
TEST(c_string, reads_as_c_does) {
  const struct {
    std::string_view body;
    std::optional<std::string> bytes;
  } cases[] = {
      {"abc", "abc"},
      {R"(\"\\\?\'\a\b\f\n\r\t\v)", "\"\\?'\a\b\f\n\r\t\v"},
      {R"(\0)", std::string(1, '\0')},
      {R"(\0012)", "\001"
                   "2"},
      {R"(\1777)", "\177"
                   "7"},
      {R"(\38)", "\003"
                 "8"},
      {R"(\377)", "\377"},
      {R"(\400)", std::nullopt},
      {R"(\x1b)", "\x1b"},
      {R"(\x1bg)", "\x1b"
                   "g"},
      {R"(\x01abc)", std::nullopt}, // one escape, beyond a byte
      {R"(\x)", std::nullopt},
      {R"(\q)", std::nullopt},
      {R"(a\)", std::nullopt},
      {R"(a"b)", std::nullopt},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c_string(c.body), c.bytes) << c.body;
}

// The quote of a text, read back by C's rules, gives exactly its bytes:
// every byte that a text can hold, at its start and after a letter, and
// followed by each kind of byte that C might read as part of an escape, or
// by nothing.
TEST(quote, reads_back_as_the_bytes_found) {
  const std::string_view prefix = "m is not a decimal integer: \"";
  const std::string_view followers[] = {
      "",     "0",    "3",    "7",    "8", "9",  "a",   "f",
      "A",    "F",    "g",    "x",    "X", "\"", "\\",  "\x01",
      "\x1b", "\x7f", "\x80", "\xff", "?", "'",  "\\x", "\\0"};
  for (const std::string_view before : {"", "x"}) {
    for (int b = 0; b < 256; ++b) {
      for (const std::string_view after : followers) {
        std::string text(before);
        text += static_cast<char>(b);
        text += after;
        const std::string name =
            std::to_string(b) + " then \"" + std::string(after) + "\"";
        // The text quoted runs from the first byte that is not white space
        // to the next that is, as the oracle reads it.
        const oracle::grid g = oracle::expect(text);
        const question q = parse(text);
        ASSERT_EQ(q.why, g.why) << name;
        if (g.why.rfind(prefix, 0) != 0)
          continue;
        std::size_t start = 0;
        while (oracle::space(text[start]))
          ++start;
        std::size_t found = start;
        while (found < text.size() && !oracle::space(text[found]))
          ++found;
        ASSERT_EQ(q.why.back(), '"') << name;
        const std::string_view body = std::string_view(q.why).substr(
            prefix.size(), q.why.size() - prefix.size() - 1);
        EXPECT_EQ(c_string(body), text.substr(start, found - start))
            << name << ": " << q.why;
      }
    }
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
      {"2 +\x1a", R"(n is not a decimal integer: "+\032")", 4},
      {"x\x1a", R"(m is not a decimal integer: "x\032")", 2},
  };
  for (const auto &c : cases) {
    const question q = parse(c.in, true);
    EXPECT_EQ(q.why, c.why) << c.in;
    EXPECT_EQ(q.used, c.used) << c.in;
  }
  // Without the rule, a Ctrl-Z is text like any other.
  EXPECT_EQ(parse("\x1a 2 3").why, "m is not a decimal integer: \"\\032\"");
}

// Every input of up to five bytes over an alphabet with a byte of each kind
// that the rules tell apart: digits (0, and 1, which makes "-1" negative
// where "-0" is not), both signs, white space (the rules treat every white
// space byte alike, as the tables show), Ctrl-Z, a letter and a high byte.
// Each is fed whole and a byte at a time, with and without the Ctrl-Z rule,
// and must give the oracle's verdict and take the oracle's bytes, and be
// done before its end exactly when the oracle takes less than all of it;
// cut in two at every point, it must leave the question in the state that
// it leaves whole. Five bytes and eight kinds keep the unoptimised build
// within half a second.
class exhaustive {
public:
  static constexpr std::size_t longest = 5;
  static constexpr char alphabet[] = {'0', '1',    '+', '-',
                                      ' ', '\x1a', 'x', '\xff'};

  explicit exhaustive(bool ctrl_z_ends) : ctrl_z_ends_(ctrl_z_ends) {
    one_piece_[0].ctrl_z_ends = ctrl_z_ends;
    bytewise_[0].ctrl_z_ends = ctrl_z_ends;
    visit(0);
  }

  std::size_t inputs = 0;
  std::vector<std::string> mismatches; // the first few, each naming its input

private:
  // How the input was fed: whole, a byte at a time, or cut in two after
  // the given count of bytes.
  static constexpr std::size_t whole = 0;
  static constexpr std::size_t bytewise = longest + 1;

  void mismatch(std::size_t how, const question &q, const oracle::grid &g) {
    ++mismatch_count_;
    if (mismatches.size() >= 10)
      return;
    std::string s = how == whole      ? "whole"
                    : how == bytewise ? "a byte at a time"
                                      : "cut at " + std::to_string(how);
    s += ", {";
    for (std::size_t i = 0; i < depth_; ++i)
      s += std::to_string(static_cast<unsigned char>(input_[i])) + ' ';
    s += "} ctrl_z_ends " + std::to_string(int(ctrl_z_ends_)) + ": got \"" +
         q.why + "\" m " + std::to_string(q.m) + " n " + std::to_string(q.n) +
         " used " + std::to_string(q.used) + " done " +
         std::to_string(int(q.done)) + "; due \"" + g.why + "\" m " +
         std::to_string(g.m) + " n " + std::to_string(g.n) + " used " +
         std::to_string(g.used);
    mismatches.push_back(s);
  }

  // q, fed all of the input in pieces whose counts of bytes used add up to
  // used, is to be done before its end exactly when g leaves some of it;
  // then, ended, it is to give g's verdict.
  void verify(std::size_t how, question &q, std::size_t used,
              const oracle::grid &g) {
    if (q.done != (g.used < depth_) || used != q.used)
      return mismatch(how, q, g);
    console::end(q);
    if (!q.done || q.used != g.used || q.why != g.why ||
        (g.ok && (q.m != g.m || q.n != g.n)))
      mismatch(how, q, g);
  }

  // Whether a and b are in the same state, field by field.
  static bool same(const question &a, const question &b) {
    return a.done == b.done && a.m == b.m && a.n == b.n && a.used == b.used &&
           a.phase == b.phase && a.second == b.second && a.minus == b.minus &&
           a.value == b.value && a.why == b.why && a.text == b.text;
  }

  void visit(std::size_t depth) {
    depth_ = depth;
    const std::string_view in(input_.data(), depth);
    const oracle::grid g = oracle::expect(in, ctrl_z_ends_);
    ++inputs;

    question &one_piece = one_piece_[depth];
    one_piece = one_piece_[0];
    used_[depth] = feed(one_piece, in);
    question q = one_piece;
    verify(whole, q, used_[depth], g);

    if (depth > 0) {
      question &bytes = bytewise_[depth];
      bytes = bytewise_[depth - 1];
      const bool was_done = bytes.done;
      const std::size_t used = feed(bytes, in.substr(depth - 1));
      // Not done, a question uses all it is given; done, nothing.
      q = bytes;
      if (was_done ? used != 0 : !bytes.done && used != 1)
        mismatch(bytewise, q, g);
      verify(bytewise, q, bytes.used, g);
    }

    // Cut in two, the input is to leave the question as it leaves it whole,
    // which was held to the oracle above.
    for (std::size_t cut = 1; cut < depth; ++cut) {
      q = one_piece_[cut];
      const std::size_t used = feed(q, in.substr(cut));
      if (!one_piece_[cut].done && !q.done && used != depth - cut)
        mismatch(cut, q, g);
      if (used_[cut] + used != used_[depth] || !same(q, one_piece))
        mismatch(cut, q, g);
    }

    if (mismatch_count_ > 100 || depth == longest)
      return;
    for (const char c : alphabet) {
      input_[depth] = c;
      visit(depth + 1);
    }
  }

  bool ctrl_z_ends_;
  std::size_t depth_ = 0;
  std::size_t mismatch_count_ = 0;
  std::array<char, longest> input_{};
  std::array<question, longest + 1> one_piece_;
  std::array<question, longest + 1> bytewise_;
  std::array<std::size_t, longest + 1> used_{};
};

TEST(exhaustive, every_short_input_in_every_cut) {
  for (const bool ctrl_z_ends : {false, true}) {
    const exhaustive e(ctrl_z_ends);
    EXPECT_EQ(e.inputs, 1 + 8 + 64 + 512 + 4096 + 32768);
    for (const std::string &f : e.mismatches)
      ADD_FAILURE() << f;
  }
}

} // namespace

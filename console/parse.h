// SPDX-License-Identifier: MIT
// The reading rules of the exchange, apart from any I/O: bytes in, the grid
// size or the refusal due out, with the count of bytes that the question
// used. Fed in pieces of any size, it takes constant time a byte, so that a
// long run of blanks costs no more than its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// One question being read: m, then n, each after any white space (space
// and \t \n \v \f \r), as an optional sign and decimal digits. A question
// is done when both numbers are read or a refusal is due, and then:
//
// - answered: it used everything up to the last digit of n;
// - "the input ends before m" or "... n": it used the whole input, but
//   a Ctrl-Z where a number is due, when ctrl_z_ends, ends the input
//   without being used, so that a reader after this one meets it too;
// - "m is negative", "m is larger than 2147483647": it used everything up
//   to the last digit of that number;
// - "m is not a decimal integer: "...", quoting the text from the sign or
//   the first byte that is not a digit to the next white space: it used
//   that text, or its first 30 bytes where it is longer (then the quote
//   ends in "..."). The quote escapes " and \ with a backslash, and every
//   byte outside printable ASCII as a backslash and three octal digits
//   (\033), so that C reads it back as exactly the bytes found.
//
// Whenever it is done before the end of the input it has looked at one byte
// past what it used, and only one: the byte after n, after the number at
// fault or after the text quoted. While it is not done, it has used every
// byte it was given.
struct question {
  bool ctrl_z_ends = false; // a Ctrl-Z (0x1a) where a number is due ends
                            // the input, as text mode does on Windows

  // The verdict, once done: m and n when why is empty, else the refusal.
  bool done = false;
  std::int32_t m = 0;
  std::int32_t n = 0;
  std::string why;
  std::size_t used = 0; // bytes used, over all the calls of feed

  // Where the reading is, between calls of feed.
  enum class at : unsigned char { blank, sign, digits, text } phase = at::blank;
  bool second = false;    // reading n rather than m
  bool minus = false;     // the number has a minus sign
  std::int64_t value = 0; // its digits so far, at most 2147483648
  std::string text;       // the text being quoted, at most 30 bytes
};

// Gives q the next bytes of its input, unless q is already done. Returns
// how many of them the question used: all of them while it is not done.
std::size_t feed(question &q, std::string_view bytes);

// Tells q that its input has ended; then q is done.
void end(question &q);

// The whole of input as one question: feed, then end unless done.
question parse(std::string_view input, bool ctrl_z_ends = false);

} // namespace console

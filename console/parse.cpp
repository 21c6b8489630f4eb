// SPDX-License-Identifier: MIT
#include "parse.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace console {

namespace {

// How much of a text that is not a number a diagnostic shows.
constexpr std::size_t shown = 30;

constexpr std::int64_t largest = 2147483647;

bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool digit(char c) { return c >= '0' && c <= '9'; }

std::string name(const question &q) { return q.second ? "n" : "m"; }

void reject(question &q, std::string why) {
  q.why = std::move(why);
  q.done = true;
}

// Refuses q with its text quoted: the quote and the backslash escaped, and
// every byte that is not printable ASCII as three octal digits, so that no
// control byte reaches a terminal and the quote, read as a C string, gives
// back exactly the bytes found (C reads at most three octal digits, where
// a hex escape would swallow a hex digit after it); "..." where more text
// followed.
void not_decimal(question &q, bool more) {
  std::string quote = "\"";
  for (const char c : q.text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quote += '\\';
      quote += c;
    } else if (b >= ' ' && b <= '~') {
      quote += c;
    } else {
      quote += '\\';
      quote += static_cast<char>('0' + (b >> 6));
      quote += static_cast<char>('0' + ((b >> 3) & 7));
      quote += static_cast<char>('0' + (b & 7));
    }
  }
  quote += more ? "\"..." : "\"";
  reject(q, name(q) + " is not a decimal integer: " + quote);
}

// The number in q has ended: m or n it is, or the refusal due.
void number(question &q) {
  if (q.minus && q.value != 0)
    return reject(q, name(q) + " is negative");
  if (q.value > largest)
    return reject(q, name(q) + " is larger than 2147483647");
  (q.second ? q.n : q.m) = static_cast<std::int32_t>(q.value);
  if (q.second) {
    q.done = true;
    return;
  }
  q.second = true;
  q.phase = question::at::blank;
  q.minus = false;
  q.value = 0;
}

// Takes the byte c, which q has not yet used. Returns whether it used it.
bool step(question &q, char c) {
  using at = question::at;
  switch (q.phase) {
  case at::blank:
    if (space(c))
      return true;
    if (c == '\x1a' && q.ctrl_z_ends) {
      reject(q, "the input ends before " + name(q));
      return false;
    }
    if (c == '+' || c == '-') {
      q.minus = c == '-';
      q.text = c;
      q.phase = at::sign;
    } else if (digit(c)) {
      q.value = c - '0';
      q.phase = at::digits;
    } else {
      q.text = c;
      q.phase = at::text;
    }
    return true;
  case at::sign:
    if (digit(c)) {
      q.value = c - '0';
      q.phase = at::digits;
      return true;
    }
    if (space(c)) {
      not_decimal(q, false);
      return false;
    }
    q.text += c;
    q.phase = at::text;
    return true;
  case at::digits:
    if (digit(c)) {
      // Held at one above the largest, so that it cannot overflow.
      q.value = std::min(q.value * 10 + (c - '0'), largest + 1);
      return true;
    }
    number(q);
    // After m, the byte that ended it may start n.
    return !q.done && step(q, c);
  case at::text:
    if (space(c) || q.text.size() == shown) {
      not_decimal(q, !space(c));
      return false;
    }
    q.text += c;
    return true;
  }
  std::abort(); // never: every phase is handled above
}

} // namespace

std::size_t feed(question &q, std::string_view bytes) {
  std::size_t used = 0;
  while (!q.done && used < bytes.size()) {
    // Blanks before a number are by far the longest runs; they are skipped
    // in a loop of their own.
    if (q.phase == question::at::blank) {
      while (used < bytes.size() && space(bytes[used]))
        ++used;
      if (used == bytes.size())
        break;
    }
    if (!step(q, bytes[used]))
      break;
    ++used;
  }
  q.used += used;
  return used;
}

void end(question &q) {
  using at = question::at;
  if (q.done)
    return;
  switch (q.phase) {
  case at::blank:
    reject(q, "the input ends before " + name(q));
    break;
  case at::sign:
  case at::text:
    not_decimal(q, false);
    break;
  case at::digits:
    number(q);
    if (!q.done)
      reject(q, "the input ends before n");
    break;
  }
}

question parse(std::string_view input, bool ctrl_z_ends) {
  question q;
  q.ctrl_z_ends = ctrl_z_ends;
  feed(q, input);
  end(q);
  return q;
}

} // namespace console

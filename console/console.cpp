// SPDX-License-Identifier: MIT
#include "console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <ostream>
#include <string>

namespace console {

namespace {

// How much of a text that is not a number a diagnostic shows.
constexpr std::size_t shown = 30;

bool space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text at the front of in up to the next white space or the end, after
// head, which the failed extraction already took, as a quoted string: at
// most shown bytes of it, then "..." where there is more. The quote, the
// backslash and every byte that is not printable ASCII are escaped in the
// manner of C, so that no control byte reaches a terminal.
std::string quote(std::istream &in, std::string_view head) {
  using traits = std::istream::traits_type;
  in.clear();
  std::string text(head);
  int c = in.peek();
  for (; c != traits::eof() && !space(c) && text.size() < shown; c = in.peek())
    text += traits::to_char_type(in.get());
  std::string q = "\"";
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '"' || b == '\\') {
      q += '\\';
      q += ch;
    } else if (b >= ' ' && b <= '~') {
      q += ch;
    } else {
      constexpr char hex[] = "0123456789abcdef";
      q += "\\x";
      q += hex[b >> 4];
      q += hex[b & 15];
    }
  }
  q += '"';
  if (c != traits::eof() && !space(c))
    q += "...";
  return q;
}

// Whether a read on from has failed, rather than met the end of the input.
bool failed(std::FILE *from) { return from != nullptr && std::ferror(from); }

int read_error(std::ostream &err, std::string_view prog) {
  const int e = errno;
  return refuse(err, prog, beyond,
                std::string("read error: ") + std::strerror(e));
}

// Reads one number named name. A failed extraction leaves the largest or
// smallest int32 for a number out of range, and 0 for no number at all;
// then only a sign has been taken.
int read_one(std::istream &in, std::ostream &err, std::string_view prog,
             std::string_view name, std::int32_t &v, std::FILE *from) {
  const std::string at(name);
  in >> std::ws;
  if (failed(from))
    return read_error(err, prog);
  if (in.eof())
    return refuse(err, prog, not_grid, "the input ends before " + at);
  const int first = in.peek();
  in >> v;
  if (failed(from))
    return read_error(err, prog);
  if (!in) {
    if (v == std::numeric_limits<std::int32_t>::max())
      return refuse(err, prog, not_grid, at + " is larger than 2147483647");
    if (v == std::numeric_limits<std::int32_t>::min())
      return refuse(err, prog, not_grid, at + " is negative");
    const std::string sign(first == '+' || first == '-' ? 1 : 0, char(first));
    return refuse(err, prog, not_grid,
                  at + " is not a decimal integer: " + quote(in, sign));
  }
  if (v < 0)
    return refuse(err, prog, not_grid, at + " is negative");
  return answered;
}

template <typename T>
int write_count(std::ostream &out, std::ostream &err, std::string_view prog,
                T count) {
  errno = 0;
  out << count << '\n' << std::flush;
  if (out)
    return answered;
  std::string message = "write error";
  if (errno != 0)
    message += std::string(": ") + std::strerror(errno);
  return refuse(err, prog, beyond, message);
}

} // namespace

int read(std::istream &in, std::ostream &err, std::string_view prog,
         std::int32_t &m, std::int32_t &n) {
  // std::cin reads through stdin, and stdio reads ahead. Where stdin can
  // seek, as a regular file can, it keeps its block reads and is set back
  // after the numbers. Elsewhere (a pipe, a terminal, a socket) what was
  // read ahead could never be given back, so stdin is read a byte at a
  // time: a system call for each, which is cheap for a question of a few
  // bytes.
  std::FILE *from = &in == &std::cin ? stdin : nullptr;
  const bool seekable = from != nullptr && std::ftell(from) >= 0;
  // setvbuf cannot fail before the first read, and where fseek fails there
  // is no other way to give the bytes back.
  if (from != nullptr && !seekable)
    (void)std::setvbuf(from, nullptr, _IONBF, 0);
  int s = read_one(in, err, prog, "m", m, from);
  if (s == answered)
    s = read_one(in, err, prog, "n", n, from);
  if (seekable)
    (void)std::fseek(from, 0, SEEK_CUR);
  return s;
}

int refuse(std::ostream &err, std::string_view prog, status s,
           std::string_view message) {
  std::string line(prog);
  line += ": ";
  line += message;
  line += '\n';
  err.write(line.data(), std::streamsize(line.size())).flush();
  return s;
}

int write(std::ostream &out, std::ostream &err, std::string_view prog,
          std::int64_t count) {
  return write_count(out, err, prog, count);
}

int write(std::ostream &out, std::ostream &err, std::string_view prog,
          std::int32_t count) {
  return write_count(out, err, prog, count);
}

} // namespace console

// A stand-in until the exchange's own platform files give the line end.
std::string console::line(std::string_view prog, std::string_view message) {
#ifdef _WIN32
  constexpr std::string_view end = "\r\n";
#else
  constexpr std::string_view end = "\n";
#endif
  std::string s(prog);
  s += ": ";
  s += message;
  s += end;
  return s;
}

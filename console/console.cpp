// SPDX-License-Identifier: MIT
#include "console.h"

#include "console_io.h"
#include "parse.h"
#include "take.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace console {

namespace {

int write_count(int out, int err, std::string_view prog, std::int64_t count) {
  // Room for the digits of any int64 and the longest line end.
  char text[24];
  // The longest value, -9223372036854775808, takes exactly 20 characters, which leaves 4 of the 24
  // for the line end.
  const auto [end, failed] = std::to_chars(text, text + 20, count);
  if (failed != std::errc{})
    std::abort(); // never: 20 characters hold every int64
  const auto digits = static_cast<std::size_t>(end - text);
  // The line end joins the digits in the buffer, so that one put carries the whole line; no
  // terminating null is needed, as the length is passed along.
  io::eol.copy(text + digits, io::eol.size());
  if (io::put(out, {text, digits + io::eol.size()}))
    return answered;
  // The reason is fetched while the arguments are built, before the put inside refuse can fail and
  // replace it.
  return refuse(err, prog, beyond, "write error: " + io::last_error());
}

} // namespace

int read(int in, int err, std::string_view prog, std::int32_t &m,
         std::int32_t &n) {
  question q;
  q.ctrl_z_ends = io::ctrl_z_ends;
  // A failed read is reported ahead of q.why and with another status: 1 here, 2 for text that is
  // no grid size.
  if (const std::string why = take(in, q); !why.empty())
    return refuse(err, prog, beyond, "read error: " + why);
  if (!q.why.empty())
    return refuse(err, prog, not_grid, q.why);
  // Set only once both checks have passed, so a refused question leaves the caller's m and n as
  // they were.
  m = q.m;
  n = q.n;
  return answered;
}

std::string line(std::string_view prog, std::string_view message) {
  std::string l;
  l.reserve(prog.size() + 2 + message.size() + io::eol.size());
  l += prog;
  l += ": ";
  l += message;
  l += io::eol;
  return l;
}

int refuse(int err, std::string_view prog, status s, std::string_view message) {
  // Where the diagnostic cannot be written, the status still tells.
  (void)io::put(err, line(prog, message));
  return s;
}

int write(int out, int err, std::string_view prog, std::int64_t count) {
  return write_count(out, err, prog, count);
}

int write(int out, int err, std::string_view prog, std::int32_t count) {
  return write_count(out, err, prog, count);
}

} // namespace console

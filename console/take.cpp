// SPDX-License-Identifier: MIT
#include "take.h"

#include "checked.h"
#include "console_io.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <vector>

namespace console {

namespace {

using io::way;

// The most that is read or looked at in one call.
constexpr std::size_t block = 1 << 16;

// The bytes looked at or read: one question is read at a time. Messages
// larger than this get room of their own.
std::array<char, block> buffer;

// Feeds q what get(r, room) puts into room, the buffer unless get gives
// a larger one, until q is done or the input ends; after each piece,
// settle(room, used) deals with r for what q used of the got bytes, or
// returns false where r then fails.
template <typename Get, typename Settle>
std::string pieces(io::reader &r, question &q, Get get, Settle settle) {
  while (!q.done) {
    std::span<char> room = buffer;
    const long got = get(r, room);
    PATHS_CHECK(got <= long(room.size()));
    if (got < 0)
      return io::last_error();
    if (got == 0) {
      end(q);
      break;
    }
    room = room.first(std::size_t(got));
    if (!settle(room, feed(q, {room.data(), room.size()})))
      return io::last_error();
  }
  return {};
}

// Reads blocks into q, then sets r back to just after what q used; where
// it cannot now, having seeked once, the bytes past the question would be
// lost to the next reader, and the read fails.
std::string seeking(io::reader &r, question &q) {
  return pieces(r, q, io::read, [&r](std::span<char> got, std::size_t used) {
    return got.size() == used || io::back(r, got.size() - used);
  });
}

// Takes size bytes from r, which were looked at there.
bool drop(io::reader &r, std::size_t size) {
  while (size > 0) {
    const long got = io::read(r, {buffer.data(), std::min(size, block)});
    if (got <= 0)
      return got == 0; // another reader took them
    size -= std::size_t(got);
  }
  return true;
}

// Feeds q what r shows at its front, and takes what q used.
std::string looking(io::reader &r, question &q) {
  return pieces(r, q, io::look, [&r](std::span<char>, std::size_t used) {
    return drop(r, used);
  });
}

// Feeds q a message at a time, each looked at first where r is read so.
std::string messages(io::reader &r, question &q) {
  const bool looked = r.how == way::messages;
  std::vector<char> large;
  // An empty message ends the input; looked at, it is left.
  const auto get = [&](io::reader &from, std::span<char> &room) {
    const long size = io::next(from);
    if (size <= 0)
      return size;
    if (std::size_t(size) > block) {
      large.resize(std::size_t(size));
      room = large;
    }
    return looked ? io::look(from, room) : io::read(from, room);
  };
  // A message that the question only looked at is left whole; one that it
  // used, even in part, is taken whole.
  const auto settle = [&](std::span<char> room, std::size_t used) {
    return !looked || (used == 0 && q.done) || io::read(r, room) >= 0;
  };
  return pieces(r, q, get, settle);
}

// Reads a byte at a time, so as to take at most one byte that q does not
// use; where r is watched, each read is refused that lost part of a unit.
std::string bytewise(io::reader &r, question &q) {
  return pieces(
      r, q,
      [](io::reader &from, std::span<char> &to) {
        return io::read(from, to.first(1));
      },
      [](std::span<char>, std::size_t) { return true; });
}

std::string reading(io::reader &r, question &q) {
  // Only a byte at a time is watched.
  PATHS_CHECK(r.watch == 0 || r.how == way::bytes);
  switch (r.how) {
  case way::seek:
    return seeking(r, q);
  case way::look:
    return looking(r, q);
  case way::messages:
  case way::blind:
    return messages(r, q);
  case way::bytes:
    return bytewise(r, q);
  }
  std::abort(); // never: every way is handled above
}

// The next safer way after a look that the system denied, which took
// nothing: a stream a byte at a time, a pipe's bytes watched for packets
// lost in part, with the denial as the reason; messages unlooked.
void safer(io::reader &r) {
  if (r.how == way::messages) {
    r.how = way::blind;
    return;
  }
  r.how = way::bytes;
  if (r.packets)
    r.watch = r.denied;
}

} // namespace

std::string take(int in, question &q) {
  io::reader r = io::open(in);
  std::string why = reading(r, q);
  // A look that the system denies took nothing: the next safer way reads
  // on from there.
  while (!why.empty() && r.denied != 0 &&
         (r.how == way::look || r.how == way::messages)) {
    safer(r);
    r.denied = 0;
    why = reading(r, q);
  }
  io::close(r);
  return why;
}

} // namespace console

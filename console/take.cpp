// SPDX-License-Identifier: MIT
#include "take.h"

#include "console_io.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace console {

namespace {

using io::way;

// The most that is read or looked at in one call.
constexpr std::size_t block = 1 << 16;

// The bytes looked at or read: one question is read at a time. Messages
// larger than this get room of their own.
std::array<char, block> buffer;

// Feeds q what get(in, room) puts into room, the buffer unless get gives
// a larger one, until q is done or the input ends; after each piece,
// settle(room, got, used) deals with in for what q used of the got bytes,
// or returns false where in then fails.
template <typename Get, typename Settle>
std::string pieces(int in, question &q, Get get, Settle settle) {
  while (!q.done) {
    std::span<char> room = buffer;
    const long got = get(in, room);
    if (got < 0)
      return io::last_error();
    if (got == 0) {
      end(q);
      break;
    }
    if (!settle(room, std::size_t(got),
                feed(q, {room.data(), std::size_t(got)})))
      return io::last_error();
  }
  return {};
}

// Reads blocks into q, then sets in back to just after what q used. in
// seeked once; if it cannot now, the bytes cannot be given back.
std::string seeking(int in, question &q) {
  return pieces(in, q, io::read,
                [in](std::span<char>, std::size_t got, std::size_t used) {
                  if (got > used)
                    (void)io::back(in, got - used);
                  return true;
                });
}

// Takes size bytes from in, which were looked at there.
bool drop(int in, std::size_t size) {
  while (size > 0) {
    const long got = io::read(in, {buffer.data(), std::min(size, block)});
    if (got <= 0)
      return got == 0; // another reader took them
    size -= std::size_t(got);
  }
  return true;
}

// Feeds q what in shows at its front, and takes what q used.
std::string looking(int in, question &q) {
  return pieces(in, q, io::look,
                [in](std::span<char>, std::size_t, std::size_t used) {
                  return drop(in, used);
                });
}

// Feeds q a message at a time, each looked at first where looked says.
std::string messages(int in, question &q, bool looked) {
  std::vector<char> large;
  // An empty message ends the input; looked at, it is left.
  const auto get = [&](int fd, std::span<char> &room) {
    const long size = io::next(fd);
    if (size <= 0)
      return size;
    if (std::size_t(size) > block) {
      large.resize(std::size_t(size));
      room = large;
    }
    return looked ? io::look(fd, room) : io::read(fd, room);
  };
  // A message that the question only looked at is left whole; one that it
  // used, even in part, is taken whole.
  const auto settle = [&](std::span<char> room, std::size_t, std::size_t used) {
    return !looked || (used == 0 && q.done) || io::read(in, room) >= 0;
  };
  return pieces(in, q, get, settle);
}

// One byte of in into to; where in is watched, refused when the read
// took a message, or a packet of a pipe, in part. The reader cannot tell
// those from streams otherwise, and no count may come of the loss: a read
// that takes fewer bytes than the unit it comes from, and leaves fewer of
// them than it did not take, lost the rest.
long one(int in, std::span<char> to) {
  to = to.first(1);
  if (!io::watched())
    return io::read(in, to);
  const long before = io::front(in);
  if (before == io::uncounted)
    return io::read(in, to);
  if (before <= 0)
    return before;
  const long got = io::read(in, to);
  if (got <= 0)
    return got;
  const long after = io::left(in);
  if (got < before && after >= 0 && after < before - got)
    return io::lost();
  return got;
}

// Reads a byte at a time, so as to take at most one byte that q does not
// use.
std::string bytewise(int in, question &q) {
  return pieces(
      in, q, [](int fd, std::span<char> &to) { return one(fd, to); },
      [](std::span<char>, std::size_t, std::size_t) { return true; });
}

std::string reading(int in, way how, question &q) {
  switch (how) {
  case way::seek:
    return seeking(in, q);
  case way::look:
    return looking(in, q);
  case way::messages:
  case way::blind:
    return messages(in, q, how == way::messages);
  case way::bytes:
    return bytewise(in, q);
  }
  std::abort(); // never: every way is handled above
}

} // namespace

std::string take(int in, question &q) {
  way how = io::open(in);
  std::string why = reading(in, how, q);
  // A look that the system denies took nothing: the next safer way reads
  // on from there, a byte at a time, or a message at a time unlooked.
  while (!why.empty() && io::denied() &&
         (how == way::look || how == way::messages)) {
    how = how == way::look ? way::bytes : way::blind;
    why = reading(in, how, q);
  }
  io::close(in);
  return why;
}

} // namespace console

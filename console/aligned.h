// SPDX-License-Identifier: MIT
// Reading a file that takes only aligned reads (opened with O_DIRECT on
// Linux, FILE_FLAG_NO_BUFFERING on Windows) as a plain read would: a read
// aligned in memory, offset and size, from the block below the file's
// position into a buffer of its own, of which what lies from the position
// on is copied out. What every system does alike; each system's file
// makes the read and moves the position. Not reentrant: one buffer serves
// every read; not for a signal handler.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace console::io::aligned {

// The alignment asked of the reads: 4 KiB, the largest logical block or
// sector of the disks that such files are on.
inline constexpr std::size_t align = 4096;

// The buffer that the aligned reads go into.
alignas(align) inline char block[std::size_t{1} << 16];

// The aligned read that gives want bytes from the position at: size bytes
// into block from the offset from, what is wanted starting skip bytes in.
struct window {
  std::int64_t from;
  std::size_t skip;
  std::size_t size;
};

constexpr window around(std::int64_t at, std::size_t want) {
  const std::int64_t from = at / std::int64_t(align) * std::int64_t(align);
  const auto skip = std::size_t(at - from);
  return {from, skip,
          std::min(sizeof block, (skip + want + align - 1) / align * align)};
}

// Copies into to what the read of w, which put got bytes into block, gave
// from the position on, and returns how many: 0 at the end of the file.
inline std::size_t copied(const window &w, std::size_t got,
                          std::span<char> to) {
  if (got <= w.skip)
    return 0;
  const std::size_t n = std::min(got - w.skip, to.size());
  std::memcpy(to.data(), block + w.skip, n);
  return n;
}

} // namespace console::io::aligned

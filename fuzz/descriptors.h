// SPDX-License-Identifier: MIT
// Runs a program's run function on real descriptors, as its main does:
// stdin a pipe that a writer thread fills in pieces, or a seekable file in
// memory holding the input; stdout and stderr files in memory. Linux only,
// as libFuzzer builds are here.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

struct ran {
  int status = -1;
  std::string out;
  std::string err;
  std::string left; // what stdin still held for the next reader
};

// What a fuzzer's bytes describe: the text that stdin holds, and where the
// writes that put it into a pipe end.
struct script {
  std::string text;
  std::vector<std::size_t> cuts; // offsets in text, in order
};

// Reads a script from data, byte for byte the text but for three bytes:
// 0xfe ends a write there; 0xfd k stands for a run of (k + 1) * 1021 white
// space bytes, of the kind k % 6 picks, so that a short input can put its
// question past a block of 64 KiB; 0xfc b stands for the byte b itself. The
// text is at most 256 KiB long: runs are cut short beyond that.
inline script decode(std::string_view data) {
  constexpr std::size_t most = std::size_t(1) << 18;
  script s;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    if (b == 0xfe) {
      s.cuts.push_back(s.text.size());
    } else if (b == 0xfd && i + 1 < data.size()) {
      const auto k = static_cast<unsigned char>(data[++i]);
      const std::size_t length = (std::size_t(k) + 1) * 1021;
      s.text.append(std::min(length, most - std::min(most, s.text.size())),
                    " \t\n\v\f\r"[k % 6]);
    } else if (b == 0xfc && i + 1 < data.size()) {
      s.text += data[++i];
    } else {
      s.text += data[i];
    }
  }
  return s;
}

// Ends the fuzzing run: the test bed itself failed.
inline void unless(bool ok) {
  if (!ok)
    std::abort();
}

inline int memory_file() {
  const int fd = memfd_create("fuzz", MFD_CLOEXEC);
  unless(fd >= 0);
  return fd;
}

// Writes and reads are made again when a signal interrupts them, as
// libFuzzer's timer does, with a handler that does not restart them.
inline void put_all(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t put = write(fd, s.data(), s.size());
    if (put < 0 && errno == EINTR)
      continue;
    unless(put > 0);
    s.remove_prefix(std::size_t(put));
  }
}

// All that fd holds from where it is to its end. An interrupted read is
// made again: were it taken for the end, a writer waiting for the pipe to
// empty would wait for ever.
inline std::string rest_of(int fd) {
  std::string s;
  char buf[4096];
  for (;;) {
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return s;
    s.append(buf, std::size_t(got));
  }
}

inline std::string whole(int fd) {
  unless(lseek(fd, 0, SEEK_SET) == 0);
  return rest_of(fd);
}

// Writes s to the pipe whose ends are read_end and write_end, a piece at a
// time, then closes write_end. Before each piece it waits until the pipe
// is empty, so that the reader meets each piece on its own and must wait
// for the next. A reader that stops reading does not hold it for ever: the
// caller drains read_end to its end before joining it.
inline void write_pieces(int read_end, int write_end, const script &s) {
  std::size_t from = 0;
  std::vector<std::size_t> ends = s.cuts;
  ends.push_back(s.text.size());
  for (const std::size_t to : ends) {
    // No event marks a pipe's emptying (poll tells of room, not of none
    // held): only the count queued does, looked at again and again,
    // yielding to the reader between looks.
    int queued = 0;
    while (ioctl(read_end, FIONREAD, &queued) == 0 && queued > 0)
      sched_yield();
    put_all(write_end, std::string_view(s.text).substr(from, to - from));
    from = to;
  }
  close(write_end);
}

// Runs run(in, out, err) with in holding s's text: a pipe that a thread
// writes in s's pieces when through_pipe, else a file at its start.
template <typename Run>
ran on_descriptors(Run run, const script &s, bool through_pipe) {
  int in = -1;
  std::thread writer;
  if (through_pipe) {
    int fds[2];
    unless(pipe2(fds, O_CLOEXEC) == 0);
    in = fds[0];
    writer = std::thread(write_pieces, fds[0], fds[1], std::cref(s));
  } else {
    in = memory_file();
    put_all(in, s.text);
    unless(lseek(in, 0, SEEK_SET) == 0);
  }
  const int out = memory_file();
  const int err = memory_file();
  ran r;
  r.status = run(in, out, err);
  // Read to the end, which the writer's close marks, so that it finishes.
  r.left = rest_of(in);
  if (writer.joinable())
    writer.join();
  r.out = whole(out);
  r.err = whole(err);
  close(in);
  close(out);
  close(err);
  return r;
}

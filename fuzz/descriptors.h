// SPDX-License-Identifier: MIT
// Runs a program's run function on real descriptors, as its main does:
// stdin a pipe or a seekable file in memory holding the input, stdout and
// stderr files in memory. Linux only, as libFuzzer builds are here.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

struct ran {
  int status = -1;
  std::string out;
  std::string err;
  std::string left; // what stdin still held for the next reader
};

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

inline void put_all(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t put = write(fd, s.data(), s.size());
    unless(put > 0);
    s.remove_prefix(std::size_t(put));
  }
}

// All that fd holds from where it is to its end.
inline std::string rest_of(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t got = 0; (got = read(fd, buf, sizeof buf)) > 0;)
    s.append(buf, std::size_t(got));
  return s;
}

inline std::string whole(int fd) {
  unless(lseek(fd, 0, SEEK_SET) == 0);
  return rest_of(fd);
}

// Runs run(in, out, err) with in holding input: a pipe whose writer has
// closed it when through_pipe, else a file at its start.
template <typename Run>
ran on_descriptors(Run run, std::string_view input, bool through_pipe) {
  int in = -1;
  if (through_pipe) {
    int fds[2];
    unless(pipe2(fds, O_CLOEXEC) == 0);
    put_all(fds[1], input); // the inputs fit in the pipe
    close(fds[1]);
    in = fds[0];
  } else {
    in = memory_file();
    put_all(in, input);
    unless(lseek(in, 0, SEEK_SET) == 0);
  }
  const int out = memory_file();
  const int err = memory_file();
  ran r;
  r.status = run(in, out, err);
  r.left = rest_of(in);
  r.out = whole(out);
  r.err = whole(err);
  close(in);
  close(out);
  close(err);
  return r;
}

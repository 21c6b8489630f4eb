// SPDX-License-Identifier: MIT
#include "tee.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace console::io::tee {

const bool can = true;

bool open(int (&fds)[2]) {
  if (pipe2(fds, O_CLOEXEC) == 0)
    return true;
  if (errno != EMFILE)
    return false;
  rlimit was{};
  // An unlimited soft limit is ruled out before the addition, which could wrap. A soft limit of
  // 1023 under a hard one of 1024 fails too, since 1025 exceeds it.
  if (getrlimit(RLIMIT_NOFILE, &was) != 0 || was.rlim_cur == RLIM_INFINITY ||
      was.rlim_cur + 2 > was.rlim_max) {
    errno = EMFILE;
    return false;
  }
  rlimit more = was;
  more.rlim_cur += 2;
  if (setrlimit(RLIMIT_NOFILE, &more) != 0) {
    errno = EMFILE;
    return false;
  }
  const bool made = pipe2(fds, O_CLOEXEC) == 0;
  // Restoring the limit may change errno, so pipe2's is kept across it. Descriptors already open
  // outlive the lowered limit.
  const int e = errno;
  (void)setrlimit(RLIMIT_NOFILE, &was);
  errno = e;
  return made;
}

long copy(int in, int to, std::size_t size) {
  return long(::tee(in, to, size, SPLICE_F_NONBLOCK));
}

std::size_t capacity(int in) {
  const int size = fcntl(in, F_GETPIPE_SZ);
  return size > 0 ? std::size_t(size) : 0;
}

} // namespace console::io::tee

// SPDX-License-Identifier: MIT
// The exchange on POSIX descriptors: read(2), recv(2), lseek(2) and, where
// the system has it, tee(2) to read; write(2) to write; poll(2) to wait.
#include "console_io.h"
#include "tee.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace console::io {

const std::string_view eol = "\n";
const bool ctrl_z_ends = false;

namespace {

int last = 0; // errno of the last failure

// Whether the pipe being read is looked at through tee(2); else a socket
// is looked at with recv(MSG_PEEK).
bool teed = false;

// The pipe that tee(2) copies into, while a pipe is looked at.
int aside[2] = {-1, -1};

// Why no pipe aside could be made for the pipe being read, if so: it is
// then read a byte at a time, each read watched for a packet lost in part.
int spare = 0;

// Whether a wait for data must poll now and then: poll(2) on a stream
// socket whose caller set SO_RCVLOWAT above 1 waits for that many bytes,
// which may never come.
bool patient = false;

long failed() {
  last = errno;
  return -1;
}

// Makes call until it is neither interrupted nor would block, waiting on
// fd for events where it would, and returns what it last returned, or -1
// after failed().
template <typename Call>
long again(int fd, short events, bool poll_often, Call call) {
  int ms = 1;
  for (;;) {
    const ssize_t r = call();
    if (r >= 0)
      return long(r);
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return failed();
    pollfd p{fd, events, 0};
    if (poll(&p, 1, poll_often ? ms : -1) < 0 && errno != EINTR)
      return failed();
    ms = std::min(ms * 2, 64);
  }
}

int option(int fd, int name, int otherwise) {
  int value = 0;
  socklen_t size = sizeof value;
  return getsockopt(fd, SOL_SOCKET, name, &value, &size) == 0 ? value
                                                              : otherwise;
}

// A pipe is looked at through tee(2) where the system has it; where no
// descriptor is left for the pipe aside, it is read a byte at a time, and
// spare keeps why.
way piped() {
  if (!tee::can)
    return way::bytes;
  if (tee::open(aside)) {
    teed = true;
    return way::look;
  }
  spare = errno != 0 ? errno : EMFILE;
  aside[0] = aside[1] = -1;
  return way::bytes;
}

way socketed(int in) {
  const int type = option(in, SO_TYPE, -1);
#ifdef SO_PEEK_OFF
  // Each peek moves on from where the last one ended: what it shows is
  // not the front.
  const bool moving = option(in, SO_PEEK_OFF, -1) >= 0;
#else
  const bool moving = false;
#endif
  if (type == SOCK_STREAM && !moving) {
    patient = option(in, SO_RCVLOWAT, 1) > 1;
    return way::look;
  }
  if (type == SOCK_DGRAM || type == SOCK_SEQPACKET)
    return moving ? way::whole : way::messages;
  return way::bytes;
}

} // namespace

way open(int in) {
  teed = false;
  spare = 0;
  patient = false;
  if (lseek(in, 0, SEEK_CUR) >= 0)
    return way::seek;
  struct stat st {};
  if (fstat(in, &st) != 0)
    return way::bytes;
  if (S_ISFIFO(st.st_mode))
    return piped();
  if (S_ISSOCK(st.st_mode))
    return socketed(in);
  return way::bytes;
}

void close(int) {
  for (int &fd : aside) {
    if (fd >= 0)
      (void)::close(fd);
    fd = -1;
  }
}

long look(int in, std::span<char> to) {
  if (teed) {
    const long got = again(in, POLLIN, false,
                           [&] { return tee::copy(in, aside[1], to.size()); });
    // The copy is read back whole, so that the pipe aside is empty again.
    for (long have = 0; have < got;) {
      const long r = again(aside[0], POLLIN, false, [&] {
        return ::read(aside[0], to.data() + have, std::size_t(got - have));
      });
      if (r < 0)
        return -1;
      have += r;
    }
    return got;
  }
  return again(in, POLLIN, patient, [&] {
    return recv(in, to.data(), to.size(), MSG_PEEK | MSG_DONTWAIT);
  });
}

long next(int in) {
  // Nothing is taken: the size of what is waiting is asked for once there
  // is something, or the writer has gone.
  for (;;) {
    pollfd p{in, POLLIN, 0};
    const int r = poll(&p, 1, -1);
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0)
      return failed();
    int size = 0;
    if (ioctl(in, FIONREAD, &size) != 0)
      return failed();
    // Nothing waiting but an error: the error, not the end.
    char c = 0;
    if (size == 0 && (p.revents & POLLERR) != 0 &&
        recv(in, &c, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno != EAGAIN &&
        errno != EWOULDBLOCK)
      return failed();
    return size;
  }
}

long read(int in, std::span<char> to) {
  if (spare == 0)
    return again(in, POLLIN, patient,
                 [&] { return ::read(in, to.data(), to.size()); });
  // A pipe in packet mode gives a packet to each read, and what the read
  // has no room for is gone: a pipe that holds less after a read than it
  // held before, less what was read, lost the rest of a packet. The
  // reader cannot tell the mode otherwise, and no count may come of it.
  const long before = next(in);
  if (before <= 0)
    return before;
  const long got = again(in, POLLIN, false,
                         [&] { return ::read(in, to.data(), to.size()); });
  int after = 0;
  if (got > 0 && ioctl(in, FIONREAD, &after) == 0 && after < before - got) {
    errno = spare;
    return failed();
  }
  return got;
}

bool back(int in, std::size_t bytes) {
  if (lseek(in, -off_t(bytes), SEEK_CUR) >= 0)
    return true;
  last = errno;
  return false;
}

bool put(int out, std::string_view line) {
  while (!line.empty()) {
    const long put = again(out, POLLOUT, false, [&] {
      return ::write(out, line.data(), line.size());
    });
    if (put < 0)
      return false;
    line.remove_prefix(std::size_t(put));
  }
  return true;
}

std::string failure() { return std::strerror(last); }

} // namespace console::io

// SPDX-License-Identifier: MIT
// The exchange on POSIX descriptors: read(2), lseek(2), recv(2) and, on
// Linux, tee(2) to read; write(2) to write; poll(2) to wait.
#include "console_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace console::io {

const std::string_view eol = "\n";
const bool ctrl_z_ends = false;

namespace {

// The most that is read or looked at in one system call.
constexpr std::size_t block = 1 << 16;

// The bytes looked at or read: one question is read at a time.
std::array<char, block> buffer;

std::string reason() { return std::strerror(errno); }

// Makes call until it is neither interrupted nor would block, waiting on
// fd for events where it would, and returns what it last returned.
template <typename Call> ssize_t again(int fd, short events, Call call) {
  for (;;) {
    const ssize_t r = call();
    if (r >= 0)
      return r;
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return -1;
    pollfd p{fd, events, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR)
      return -1;
  }
}

ssize_t read_some(int fd, char *to, std::size_t size) {
  return again(fd, POLLIN, [=] { return ::read(fd, to, size); });
}

// Takes size bytes from fd, which were looked at there.
bool drop(int fd, std::size_t size) {
  while (size > 0) {
    const ssize_t got = read_some(fd, buffer.data(), std::min(size, block));
    if (got <= 0)
      return got == 0; // another reader took them
    size -= std::size_t(got);
  }
  return true;
}

// Reads blocks into q, then sets fd back to just after what q used.
std::string seeking(int fd, question &q) {
  while (!q.done) {
    const ssize_t got = read_some(fd, buffer.data(), block);
    if (got < 0)
      return reason();
    if (got == 0) {
      end(q);
      break;
    }
    const std::size_t used = feed(q, {buffer.data(), std::size_t(got)});
    // fd seeked once; if it cannot now, the bytes cannot be given back.
    if (const auto left = std::size_t(got) - used; left > 0)
      (void)lseek(fd, -off_t(left), SEEK_CUR);
  }
  return {};
}

// Feeds q what look shows at the front of fd, and takes from fd what q
// used, until q is done. look returns as read(2) does, but takes nothing;
// it returns -1 with errno ENOSYS where fd cannot be looked at that way,
// and then nothing has been taken since the last call.
template <typename Look>
std::string looking(int fd, question &q, Look look, bool &unable) {
  while (!q.done) {
    const ssize_t got = look();
    if (got < 0 && errno == ENOSYS) {
      unable = true;
      return {};
    }
    if (got < 0)
      return reason();
    if (got == 0) {
      end(q);
      break;
    }
    if (!drop(fd, feed(q, {buffer.data(), std::size_t(got)})))
      return reason();
  }
  return {};
}

// Looks at a pipe with tee(2) into a pipe of this function's own, which
// is emptied after each look; false in unable where tee cannot be had.
std::string teeing(int fd, question &q, bool &unable) {
#ifdef __linux__
  int own[2];
  if (pipe2(own, O_CLOEXEC) != 0) {
    unable = true;
    return {};
  }
  const auto look = [&]() -> ssize_t {
    const ssize_t got = again(
        fd, POLLIN, [&] { return tee(fd, own[1], block, SPLICE_F_NONBLOCK); });
    if (got < 0 && errno == EINVAL)
      errno = ENOSYS; // not a pipe that tee can take
    for (ssize_t have = 0; have < got;) {
      const ssize_t r =
          read_some(own[0], buffer.data() + have, std::size_t(got - have));
      if (r <= 0)
        return -1;
      have += r;
    }
    return got;
  };
  std::string why = looking(fd, q, look, unable);
  close(own[0]);
  close(own[1]);
  return why;
#else
  (void)fd;
  (void)q;
  unable = true;
  return {};
#endif
}

// Looks at a stream socket with recv(MSG_PEEK).
std::string peeking(int fd, question &q, bool &unable) {
  int type = 0;
  socklen_t size = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 ||
      type != SOCK_STREAM) {
    unable = true;
    return {};
  }
  const auto look = [&] {
    const ssize_t got = again(
        fd, POLLIN, [&] { return recv(fd, buffer.data(), block, MSG_PEEK); });
    if (got < 0 && errno == ENOTSOCK)
      errno = ENOSYS;
    return got;
  };
  return looking(fd, q, look, unable);
}

// Reads one byte at a time, so as to take at most one byte that q does
// not use.
std::string bytewise(int fd, question &q) {
  while (!q.done) {
    const ssize_t got = read_some(fd, buffer.data(), 1);
    if (got < 0)
      return reason();
    if (got == 0)
      end(q);
    else
      feed(q, {buffer.data(), 1});
  }
  return {};
}

} // namespace

std::string take(int in, question &q) {
  if (lseek(in, 0, SEEK_CUR) >= 0)
    return seeking(in, q);
  struct stat st {};
  const bool known = fstat(in, &st) == 0;
  bool unable = false;
  std::string why;
  if (known && S_ISFIFO(st.st_mode))
    why = teeing(in, q, unable);
  else if (known && S_ISSOCK(st.st_mode))
    why = peeking(in, q, unable);
  else
    unable = true;
  return unable ? bytewise(in, q) : why;
}

std::string put(int out, std::string_view line) {
  while (!line.empty()) {
    const ssize_t put = again(
        out, POLLOUT, [&] { return ::write(out, line.data(), line.size()); });
    if (put < 0)
      return reason();
    line.remove_prefix(std::size_t(put));
  }
  return {};
}

} // namespace console::io

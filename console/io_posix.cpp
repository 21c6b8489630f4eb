// SPDX-License-Identifier: MIT
// The exchange on POSIX descriptors: read(2), recv(2), recvmsg(2),
// lseek(2) and, where the system has it, tee(2) to read; write(2) to write,
// with fallocate(2) and ftruncate(2) to keep a line in a file whole or
// away; poll(2) to wait.
#include "aligned.h"
#include "checked.h"
#include "console_io.h"
#include "tee.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace console::io {

const std::string_view eol = "\n";
const bool ctrl_z_ends = false;

namespace {

int last = 0; // errno of the last failure

long failed() {
  last = errno;
  return -1;
}

// Fails with the error e.
long failed(int e) {
  errno = e;
  return failed();
}

// Whether a call failed because the system lacks it (ENOSYS), or denies it
// to this process as a sandbox's filter (EPERM) or a security module
// (EACCES) does, or refuses it for this kind of descriptor (EINVAL): then
// nothing was done, and a simpler call may do.
bool denial(int e) {
  return e == ENOSYS || e == EPERM || e == EACCES || e == EINVAL;
}

// Whether e says that a descriptor in the no-wait mode has nothing for the
// call yet (EAGAIN, or EWOULDBLOCK where a system tells the two apart).
bool nothing_yet(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

// Waits until fd may be ready for events. Where poll(2) is denied, or tells
// only of an error that no read clears and that is the caller's to take (a
// report on a socket's error queue: a refused datagram's ICMP message, a
// zero-copy completion), it pauses instead, so that it neither spins nor
// waits for ever. With often, it polls for ms at most, and ms grows as by
// pause. Returns false, after failed(), where fd cannot be waited on.
bool wait(int fd, short events, bool often, int &ms) {
  pollfd p{fd, events, 0};
  const int r = poll(&p, 1, often ? ms : -1);
  if (r < 0 && errno == EINTR)
    return true;
  if (r < 0 && !denial(errno)) {
    failed();
    return false;
  }
  if (r < 0 || (r > 0 && (p.revents & (events | POLLHUP)) == 0))
    pause(ms);
  else if (often)
    ms = after(ms);
  return true;
}

// Makes call until it is neither interrupted nor would block, waiting on
// fd for events where it would, and returns what it last returned, or -1
// after failed().
template <typename Call>
long again(int fd, short events, bool often, Call call) {
  for (retries retry;;) {
    const ssize_t r = call();
    if (r >= 0)
      return long(r);
    if (errno != EINTR && !nothing_yet(errno))
      return failed();
    retry();
    if (errno != EINTR && !wait(fd, events, often, retry.ms))
      return -1;
  }
}

// How many bytes in holds for its next read, or on a message descriptor
// its next message's size: FIONREAD's count where in answers it and poll
// has told that in is ready (told); else the size of the next datagram as
// the system gives it (SO_NREAD), or that of a peek with MSG_TRUNC, which
// Linux answers with the whole size of a socket's next message (netlink
// answers no FIONREAD), waiting for one unless told. -1 with errno set;
// ENOTSOCK where in is neither a socket nor anything that counts its bytes,
// and so keeps no message bounds.
long held(int in, bool told) {
  int size = 0;
  int e = ENOTTY;
  if (told) {
#ifdef SO_NREAD
    socklen_t length = sizeof size;
    if (getsockopt(in, SOL_SOCKET, SO_NREAD, &size, &length) == 0)
      return size;
#endif
    if (ioctl(in, FIONREAD, &size) == 0)
      return size;
    e = errno;
    if (e != ENOTTY && !denial(e))
      return -1;
  }
  char c = 0;
  const ssize_t r =
      recv(in, &c, 1, MSG_PEEK | MSG_TRUNC | (told ? MSG_DONTWAIT : 0));
  // Not a socket, and its bytes uncounted because the count was denied:
  // that denial is the reason.
  if (r < 0 && errno == ENOTSOCK && e != ENOTTY)
    errno = e;
  return long(r);
}

// A pipe is looked at through tee(2) where the system has it; where no
// descriptor is left for the pipe aside, it is read a byte at a time,
// watched for packets with that as the reason.
void piped(reader &r) {
  r.packets = tee::can;
  if (!tee::can)
    return;
  if (tee::open(r.aside)) {
    r.how = way::look;
    r.look_most = tee::capacity(r.in) / 2;
    return;
  }
  r.watch = errno != 0 ? errno : EMFILE;
  r.aside[0] = r.aside[1] = -1;
}

int option(int fd, int name, int otherwise) {
  int value = 0;
  socklen_t size = sizeof value;
  return getsockopt(fd, SOL_SOCKET, name, &value, &size) == 0 ? value
                                                              : otherwise;
}

// A stream socket is looked at, and every other type (datagram, sequenced
// packet, raw, reliable datagram) read a message at a time.
void socketed(reader &r, int type) {
#ifdef SO_PEEK_OFF
  // Each peek moves on from where the last one ended: what it shows is
  // not the front.
  const bool moving = option(r.in, SO_PEEK_OFF, -1) >= 0;
#else
  const bool moving = false;
#endif
  if (type != SOCK_STREAM) {
    r.how = moving ? way::blind : way::messages;
    return;
  }
  if (moving)
    return;
  r.low_water = option(r.in, SO_RCVLOWAT, 1) > 1;
  r.how = way::look;
}

// What in holds for its next read, waiting until poll tells that it is
// ready: -1 where it cannot be waited on or will not count what it holds
// (FIONREAD), with the system's reason.
long queued(int in) {
  for (retries retry;; retry()) {
    pollfd p{in, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR)
        continue;
      return failed();
    }
    int size = 0;
    return ioctl(in, FIONREAD, &size) == 0 ? long(size) : failed();
  }
}

// One byte of r into to, refused where the read took a unit in part, as
// read promises for a watched reader.
long watched(reader &r, std::span<char> to) {
  iovec v{to.data(), 1};
  msghdr m{};
  m.msg_iov = &v;
  m.msg_iovlen = 1;
  const long got = again(r.in, POLLIN, false, [&] {
    m.msg_flags = 0;
    return recvmsg(r.in, &m, 0);
  });
  if (got >= 0)
    return (m.msg_flags & MSG_TRUNC) != 0 ? failed(r.watch) : got;
  if (last != ENOTSOCK && !denial(last))
    return -1;
  // Not a socket, or one that will not say: counted before and after.
  const long before = queued(r.in);
  const int uncounted = last;
  const long taken =
      again(r.in, POLLIN, false, [&] { return ::read(r.in, to.data(), 1); });
  if (taken <= 0)
    return taken;
  if (before < 0)
    return failed(uncounted);
  int left = 0;
  if (taken < before &&
      (ioctl(r.in, FIONREAD, &left) != 0 || left < before - taken))
    return failed(r.watch);
  return taken;
}

// Reads from a file opened O_DIRECT as read(2) would, with a read aligned
// as aligned.h says, which then leaves the file's offset just after what
// to was given.
long read_direct(int in, std::span<char> to) {
  const off_t at = lseek(in, 0, SEEK_CUR);
  if (at < 0)
    return failed();
  const aligned::window w = aligned::around(at, to.size());
  const long got = again(in, POLLIN, false, [&] {
    return pread(in, aligned::block, w.size, off_t(w.from));
  });
  if (got < 0)
    return -1;
  const std::size_t n = aligned::copied(w, std::size_t(got), to);
  if (n > 0 && lseek(in, at + off_t(n), SEEK_SET) < 0)
    return failed();
  return long(n);
}
// Where a line goes in out, where out is a regular file, as it stood
// before the line: its size and its offset, as fstat and lseek tell them,
// and whether it was opened O_APPEND. Else, or where either call fails,
// file is false, and nothing of the line can be reserved or undone.
struct spot {
  bool file = false;
  off_t size = 0;
  off_t from = 0;
  bool append = false;
};

spot where(int out) {
  spot s;
  struct stat st {};
  if (fstat(out, &st) != 0 || !S_ISREG(st.st_mode))
    return s;
  s.from = lseek(out, 0, SEEK_CUR);
  const int flags = fcntl(out, F_GETFL);
  s.file = s.from >= 0;
  s.size = st.st_size;
  s.append = flags >= 0 && (flags & O_APPEND) != 0;
  return s;
}

// Whether the limit on the size of the files this process writes leaves
// room for size more bytes in the regular file s, at its offset or, opened
// O_APPEND, at its end: the kernel would write what fits, and then end the
// process by SIGXFSZ. Another writer may grow an appended file before the
// write.
bool room_for(const spot &s, std::size_t size) {
  rlimit limit{};
  if (!s.file || getrlimit(RLIMIT_FSIZE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY)
    return true;
  const off_t at = s.append ? s.size : s.from;
  return std::uint64_t(at) + size <= std::uint64_t(limit.rlim_cur);
}

// Reserves the blocks of size bytes where the line goes in the regular
// file s, without changing its size (fallocate(2) with
// FALLOC_FL_KEEP_SIZE), so that a file system or a quota short of room
// refuses the line before any of it is written. False, after failed(),
// only for that refusal (ENOSPC, EDQUOT). Where nothing can be reserved (a
// file system without it, a system without fallocate(2), a filter that
// denies it), true: a write that fails part-way is undone instead.
bool reserve(int out, const spot &s, std::size_t size) {
#ifdef FALLOC_FL_KEEP_SIZE
  const off_t at = s.append ? s.size : s.from;
  const long r = again(out, POLLOUT, false, [&] {
    return fallocate(out, FALLOC_FL_KEEP_SIZE, at, off_t(size));
  });
  return r >= 0 || (last != ENOSPC && last != EDQUOT);
#else
  (void)out;
  (void)s;
  (void)size;
  return true;
#endif
}

// After a write to the regular file s that failed once written bytes of
// the line were in, sets the file back to its size and offset before the
// line, where those bytes are surely the line's alone: the file has grown
// by them and no more. So a line written over data (an offset inside the
// file, as 1<>file gives) is never cut, nor is what another writer
// appended before or after it; the bytes then stay. The write's error
// stays the reason.
void undo(int out, const spot &s, std::size_t written) {
  const int e = last;
  struct stat st {};
  if (fstat(out, &st) == 0 && st.st_size == s.size + off_t(written) &&
      again(out, POLLOUT, false, [&] { return ftruncate(out, s.size); }) >= 0)
    (void)lseek(out, s.from, SEEK_SET);
  last = e;
}

} // namespace

void pause(int &ms) {
  const int e = errno;
  const timespec t{0, long(ms) * 1000000};
  (void)nanosleep(&t, nullptr);
  ms = after(ms);
  errno = e;
}

reader open(int in) {
  reader r;
  r.in = in;
  struct stat st {};
  const bool told = fstat(in, &st) == 0;
  r.watch = told ? 0 : errno;
  // Only files and disks seek; on anything else a seek may succeed and
  // move nothing (an eventfd, a terminal on some systems).
  if (told && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) &&
      lseek(in, 0, SEEK_CUR) >= 0) {
#ifdef O_DIRECT
    const int flags = fcntl(in, F_GETFL);
    r.aligned = flags >= 0 && (flags & O_DIRECT) != 0;
#endif
    r.how = way::seek;
    return r;
  }
  if (told && S_ISFIFO(st.st_mode)) {
    piped(r);
    return r;
  }
  // A socket tells its type even where fstat is denied.
  if (!told || S_ISSOCK(st.st_mode)) {
    int type = 0;
    socklen_t size = sizeof type;
    if (getsockopt(in, SOL_SOCKET, SO_TYPE, &type, &size) == 0) {
      r.watch = 0;
      socketed(r, type);
      return r;
    }
    if (told || errno != ENOTSOCK)
      r.watch = errno;
    return r;
  }
  // A terminal's reads take bytes of its queue and lose none; anything
  // else is watched, as nothing tells what its reads take.
  if (isatty(in) == 0)
    r.watch = errno != 0 ? errno : ENOTTY;
  return r;
}

void close(reader &r) {
  for (int &fd : r.aside) {
    if (fd >= 0)
      (void)::close(fd);
    fd = -1;
  }
}

long look(reader &r, std::span<char> to) {
  PATHS_CHECK(r.how == way::look || r.how == way::messages);
  long got = 0;
  if (r.aside[0] >= 0) {
    if (r.look_most > 0)
      to = to.first(std::min(to.size(), r.look_most));
    got = again(r.in, POLLIN, false,
                [&] { return tee::copy(r.in, r.aside[1], to.size()); });
    // The copy is read back whole, so that the pipe aside is empty again.
    for (long have = 0; have < got;) {
      const long n = again(r.aside[0], POLLIN, false, [&] {
        return ::read(r.aside[0], to.data() + have, std::size_t(got - have));
      });
      if (n < 0)
        return -1;
      have += n;
    }
  } else {
    got = again(r.in, POLLIN, r.low_water, [&] {
      return recv(r.in, to.data(), to.size(), MSG_PEEK | MSG_DONTWAIT);
    });
  }
  if (got < 0 && denial(last))
    r.denied = last;
  return got;
}

long next(reader &r) {
  PATHS_CHECK(r.how == way::messages || r.how == way::blind);
  // Nothing is taken: the size of what is waiting is asked for once there
  // is something, or the writer has gone.
  for (retries retry;;) {
    pollfd p{r.in, POLLIN, 0};
    const int n = poll(&p, 1, -1);
    if (n < 0 && errno == EINTR) {
      retry();
      continue;
    }
    if (n < 0 && !denial(errno))
      return failed();
    const int polled = n < 0 ? errno : 0;
    const bool told = n > 0;
    if (told && (p.revents & (POLLIN | POLLHUP)) == 0) {
      // An error alone: a pending one is the read's error, not the end; a
      // report on the error queue, which no read clears, is waited out.
      char c = 0;
      if (recv(r.in, &c, 1, MSG_PEEK | MSG_DONTWAIT) < 0) {
        if (!nothing_yet(errno))
          return failed();
        pause(retry.ms);
        continue;
      }
    }
    const long size = held(r.in, told);
    if (size >= 0)
      return size;
    // Neither a socket nor polled: nothing can wait for its bytes.
    if (errno == ENOTSOCK && polled != 0)
      errno = polled;
    if (errno == EINTR) {
      retry();
      continue;
    }
    if (!nothing_yet(errno))
      return failed();
    pause(retry.ms);
  }
}

long read(reader &r, std::span<char> to) {
  PATHS_CHECK(r.watch == 0 || to.size() == 1);
  if (r.watch != 0)
    return watched(r, to);
  if (r.aligned)
    return read_direct(r.in, to);
  return again(r.in, POLLIN, r.low_water,
               [&] { return ::read(r.in, to.data(), to.size()); });
}

bool back(reader &r, std::size_t bytes) {
  PATHS_CHECK(r.how == way::seek);
  if (lseek(r.in, -off_t(bytes), SEEK_CUR) >= 0)
    return true;
  failed();
  return false;
}

bool put(int out, std::string_view text) {
  const spot s = where(out);
  if (!room_for(s, text.size())) {
    errno = EFBIG;
    failed();
    return false;
  }
  if (s.file && !reserve(out, s, text.size()))
    return false;
  for (std::size_t written = 0; written < text.size();) {
    const long wrote = again(out, POLLOUT, false, [&] {
      return ::write(out, text.data() + written, text.size() - written);
    });
    if (wrote < 0) {
      if (s.file && written > 0)
        undo(out, s, written);
      return false;
    }
    written += std::size_t(wrote);
  }
  return true;
}

std::string last_error() { return std::strerror(last); }

} // namespace console::io

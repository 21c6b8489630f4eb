// SPDX-License-Identifier: MIT
// What the stack takes of Linux beyond POSIX: the bottom of the calling
// thread's stack, what the stack limit promises, and how a sent signal is
// told from a fault. A thread that the program started has the stack its
// attributes give. The main thread's stack grows on demand, so its bottom
// is what the stack limit (RLIMIT_STACK) and the mapping below it allow,
// read from /proc/self/maps: glibc's pthread_getattr_np takes the same two,
// but musl's gives only the part mapped so far, some 128 KiB, however far
// the limit lets the stack grow.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The whole of a file of the kernel's, or an empty string.
std::string slurp(const char *path) {
  std::string s;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return s;
  char block[4096];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    s.append(block, static_cast<std::size_t>(got));
  }
  (void)::close(fd);
  return s;
}

// The hexadecimal number at s[at], and at moved past it.
std::uintptr_t hex(const std::string &s, std::size_t &at) {
  std::uintptr_t v = 0;
  for (; at < s.size(); ++at) {
    const char c = s[at];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : -1;
    if (d < 0)
      break;
    v = v * 16 + static_cast<std::uintptr_t>(d);
  }
  return v;
}

// The lowest address that the main thread's stack, which holds here, may
// grow down to; 0 when the system does not tell. The stack is the mapping
// that holds here; below it lies the end of the nearest mapping beneath,
// or the stack limit, whichever is nearer.
//
// The stack grows into the address space too, so the limit on that
// (RLIMIT_AS), less all that is mapped, bounds its growth as well.
std::uintptr_t main_bottom(std::uintptr_t here) {
  const std::string maps = slurp("/proc/self/maps");
  std::uintptr_t floor = 0;
  std::uintptr_t low = 0; // the stack's lowest address mapped now
  std::uintptr_t top = 0;
  std::uintptr_t mapped = 0;
  for (std::size_t at = 0; at < maps.size();) {
    const std::uintptr_t start = hex(maps, at);
    if (at >= maps.size() || maps[at] != '-')
      return 0;
    ++at;
    const std::uintptr_t end = hex(maps, at);
    at = maps.find('\n', at);
    at = at == std::string::npos ? maps.size() : at + 1;
    mapped += end - start;
    if (here >= start && here < end) {
      low = start;
      top = end;
    } else if (end <= here) {
      floor = std::max(floor, end);
    }
  }
  rlimit limit{};
  if (top == 0 || getrlimit(RLIMIT_STACK, &limit) != 0)
    return 0;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < top - floor)
    floor = top - static_cast<std::uintptr_t>(limit.rlim_cur);
  if (getrlimit(RLIMIT_AS, &limit) != 0)
    return 0;
  if (limit.rlim_cur != RLIM_INFINITY) {
    const auto free =
        limit.rlim_cur > mapped ? std::uintptr_t(limit.rlim_cur) - mapped : 0;
    floor = std::max(floor, low > free ? low - free : 0);
  }
  return floor;
}

// The bottom of a started thread's stack, above its guard, as its
// attributes give it; 0 when they cannot be had.
std::uintptr_t thread_bottom() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0)
    return 0;
  void *low = nullptr;
  std::size_t size = 0;
  std::size_t guarded = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0 &&
                     pthread_attr_getguardsize(&attr, &guarded) == 0;
  pthread_attr_destroy(&attr);
  return known ? reinterpret_cast<std::uintptr_t>(low) + guarded : 0;
}

} // namespace

std::uintptr_t stack::platform::bottom() {
  const auto here =
      reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (syscall(SYS_gettid) != getpid())
    return thread_bottom();
  // A stack limit below margin leaves no room that a run could take: the
  // record of the mappings is not read, nor the attributes, which glibc
  // reads from it, as a stack that small need not hold the reading.
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < margin)
    return 0;
  // Without /proc, the main thread's attributes say less than the limit
  // allows, if anything: never more.
  const std::uintptr_t low = main_bottom(here);
  return low != 0 ? low : thread_bottom();
}

std::size_t stack::sure() {
  // Three quarters of the limit: the arguments and the environment take
  // at most a quarter; 256 KiB for the rest above the caller's frame
  // (the system's records, the start of the stack at a random offset,
  // the frames that lead here).
  // A limit on the address space holds the stack's growth too, by what is
  // mapped already, which only the record of the mappings tells.
  rlimit space{};
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur != RLIM_INFINITY ||
      getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      syscall(SYS_gettid) != getpid())
    return 0;
  const auto three_quarters = static_cast<std::size_t>(limit.rlim_cur / 4 * 3);
  const std::size_t above = std::size_t{256} << 10;
  return three_quarters > above ? three_quarters - above : 0;
}

// Sent when the code is one of POSIX's codes for a sent signal (SI_USER,
// SI_QUEUE, SI_TIMER, SI_MESGQ, SI_ASYNCIO) or is at most 0, as every code
// of a sent signal is on Linux (SI_TKILL, SI_SIGIO and the rest); raised by
// the kernel otherwise, SI_KERNEL included, which x86 gives a general
// protection fault. It assumes that no fault is raised with a code of 0 or
// below or with one of POSIX's sent codes.
bool stack::platform::sent(int code) {
  return code <= 0 || code == SI_USER || code == SI_QUEUE || code == SI_TIMER ||
         code == SI_MESGQ || code == SI_ASYNCIO;
}

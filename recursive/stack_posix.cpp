// SPDX-License-Identifier: MIT
// The stack on POSIX systems: a thread whose stack is mapped here, with an
// inaccessible guard zone below it and the handler's own stack above it,
// and a SIGSEGV and SIGBUS handler that tells an overflow into the guard
// from every other arrival of those signals.
#include "watch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using stack::guard;

// The handler's stack, for a thread whose own stack is gone.
constexpr std::size_t alternate = std::size_t{64} << 10;

// Given to the thread beyond the bytes asked: the system keeps the thread's
// descriptor and thread-local storage at the top of its stack.
constexpr std::size_t thread_keeps = std::size_t{64} << 10;

// The signals that an overflow raises, and what the caller had for them.
constexpr int faults[] = {SIGSEGV, SIGBUS};
constexpr std::size_t kinds = sizeof faults / sizeof faults[0];

std::size_t kind(int sig) { return sig == SIGSEGV ? 0 : 1; }

// The run in progress, for the handler. Written before the handler is
// installed and after it is removed, so that the handler only reads it;
// but for held, which the handler sets.
struct in_progress {
  std::uintptr_t guard_low = 0; // the guard zone, [guard_low, guard_high)
  std::uintptr_t guard_high = 0;
  int err = -1;               // where the overflow line goes
  const char *line = nullptr; // the overflow line
  std::size_t size = 0;
  struct sigaction was[kinds] = {}; // the caller's handling
  sigset_t mask{};                  // the caller's mask
  volatile std::sig_atomic_t held[kinds] = {};
};
in_progress current;

// Whether a signal with this code was sent, not raised by the kernel for
// a fault, by one rule for every POSIX system: sent when the code is one of
// POSIX's codes for a sent signal (SI_USER, SI_QUEUE, SI_TIMER, SI_MESGQ,
// SI_ASYNCIO) or is at most 0, as every code of a sent signal is on Linux
// (SI_TKILL, SI_SIGIO and the rest); raised by the kernel otherwise, SI_KERNEL
// included, which x86 Linux gives a general protection fault. It assumes that
// no system raises a fault with a code of 0 or below or with one of POSIX's
// sent codes. A signal sent with a code of another system's own (FreeBSD's
// SI_LWP) is taken for a fault outside the guard: the caller's handling is set
// back and nothing recurs, so the signal is lost. A fault taken for a sent
// signal would be worse: dropped where the caller ignores it, it would
// recur for ever.
bool sent(int code) {
  return code <= 0 || code == SI_USER || code == SI_QUEUE || code == SI_TIMER ||
         code == SI_MESGQ || code == SI_ASYNCIO;
}

// Writes [p, p + n) to fd whole: continued after a short write or an
// interruption, and after waiting for room where fd does not block. Stops
// at any other error. Async-signal-safe.
void write_all(int fd, const char *p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR)
      continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd room{fd, POLLOUT, 0};
      if (::poll(&room, 1, -1) >= 0 || errno == EINTR)
        continue;
    }
    return;
  }
}

void fault(int sig, siginfo_t *info, void *context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const bool raised = !sent(info->si_code);
  if (raised && at >= current.guard_low && at < current.guard_high) {
    write_all(current.err, current.line, current.size);
    _exit(1);
  }
  const struct sigaction &was = current.was[kind(sig)];
  if (raised) {
    // The access faults again on return, and meets the caller's handling;
    // the kernel ends the process where that ignores the fault.
    (void)sigaction(sig, &was, nullptr);
    return;
  }
  if (sigismember(&current.mask, sig) == 1) {
    current.held[kind(sig)] = 1;
    return;
  }
  if (was.sa_handler == SIG_IGN) // NOLINT(performance-no-int-to-ptr)
    return;
  if (was.sa_handler == SIG_DFL) { // NOLINT(performance-no-int-to-ptr)
    // Delivered again once this handler returns, and then fatal.
    (void)sigaction(sig, &was, nullptr);
    (void)raise(sig);
    return;
  }
  if ((was.sa_flags & SA_SIGINFO) != 0)
    was.sa_sigaction(sig, info, context);
  else
    was.sa_handler(sig);
}

struct job {
  void (*body)(void *);
  void *data;
  std::uintptr_t low;      // the bottom of the thread's stack
  std::size_t bytes;       // what the body is owed of it
  void *alternate;         // the handler's stack
  std::uintptr_t here = 0; // the frame that calls the body
  bool cramped = false;    // the thread took more than thread_keeps for itself
};

// Readies the calling thread for the handler, which runs when this
// thread's stack is gone and so needs another: alternate, of the handler's
// size, with whatever the thread had (a sanitizer sets one) kept in before
// to come back after. Faults reach the handler here whatever the caller's
// mask; a signal sent while that blocks it is held for the caller. Always
// inlined, so that the frame that calls the body, which the probe measures
// from, is laid out as if this were written there.
[[gnu::always_inline]] inline void arm(void *alternate_stack, stack_t &before) {
  stack_t ss{};
  ss.ss_sp = alternate_stack;
  ss.ss_size = alternate;
  (void)sigaltstack(&ss, &before);
  sigset_t s;
  sigemptyset(&s);
  for (const int sig : faults)
    sigaddset(&s, sig);
  (void)pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
}

void *start(void *p) {
  job &j = *static_cast<job *>(p);
  // The stack pointer, never a local's address: a sanitizer may keep
  // locals elsewhere.
  const auto here =
      reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  j.here = here;
  if (here - j.low < j.bytes) {
    j.cramped = true;
    return nullptr;
  }
  stack_t before{};
  arm(j.alternate, before);

  j.body(j.data);

  (void)sigaltstack(&before, nullptr);
  return nullptr;
}

// Sets the handler for as long as a body runs, and takes note of what the
// caller had: its mask and its handling of the faults.
void watch() {
  struct sigaction sa {};
  sa.sa_sigaction = fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  (void)pthread_sigmask(SIG_SETMASK, nullptr, &current.mask);
  // The caller's handling is read before the handler can need it.
  for (std::size_t k = 0; k < kinds; ++k)
    (void)sigaction(faults[k], nullptr, &current.was[k]);
  for (const int sig : faults)
    (void)sigaction(sig, &sa, nullptr);
}

// Gives the caller its handling back, and the signals that its mask held.
void unwatch() {
  for (std::size_t k = 0; k < kinds; ++k)
    (void)sigaction(faults[k], &current.was[k], nullptr);
  // Pending again, as the caller's mask would have kept them.
  for (std::size_t k = 0; k < kinds; ++k)
    if (current.held[k] != 0)
      (void)kill(getpid(), faults[k]);
}

// Runs j on a thread whose stack is [low, low + size), with the handler
// set for as long as it runs; returns what kept it from running, if
// anything, and sets e to the error.
stack::cause on_thread(void *low, std::size_t size, job &j, int &e) {
  watch();
  auto what = stack::cause::stack;
  pthread_attr_t attr;
  e = pthread_attr_init(&attr);
  if (e == 0) {
    e = pthread_attr_setstack(&attr, low, size);
    pthread_t t;
    if (e == 0) {
      what = stack::cause::thread;
      e = pthread_create(&t, &attr, start, &j);
    }
    if (e == 0)
      e = pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
  }
  unwatch();
  return e == 0 ? stack::cause::none : what;
}

// The handler's stack for a body on the calling thread, whose own stack
// is gone when the handler runs: part of the program, so that it is there
// where no memory can be had.
alignas(16) char caller_alternate[alternate];

// The bytes below caller_body's frame address that its own locals may
// take: the paint starts below them.
constexpr std::size_t slack = 1024;

// With a window, paints the window bytes that lie slack below this frame,
// then runs j's body and reads how deep it went, as launch does on a
// thread's stack. Not instrumented: the paint lies below the stack pointer,
// in memory that no frame holds.
[[gnu::noinline]] __attribute__((no_sanitize("address"))) void
caller_body(job &j, std::size_t window, std::size_t page,
            std::size_t &reached) {
  j.here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::size_t watched = window / 8;
  // The stack below the frame, which no object holds.
  const std::uintptr_t low = j.here - slack - watched * 8;
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  auto *const canvas = reinterpret_cast<volatile std::uint64_t *>(low);
  if (window > 0)
    stack::shared::cover(canvas, canvas + watched);
  j.body(j.data);
  if (window > 0)
    reached =
        stack::shared::depth(canvas, canvas + watched, j.here, window, page);
}

// Runs j's body on the calling thread, where room() holds bytes, the
// window and margin more; false where it does not. An overflow runs into
// the guard's worth that room keeps back at the bottom, or below it into
// the zone that the system keeps free of mappings: either is the guard
// here.
bool on_caller(std::size_t bytes, std::size_t window, job &j, std::size_t page,
               std::size_t &reached) {
  const std::size_t have = stack::room();
  const std::size_t asked = std::max(bytes, window + slack);
  if (have < asked || have - asked < stack::margin)
    return false;
  const auto here =
      reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  current.guard_high = here - have + guard;
  current.guard_low = current.guard_high > 2 * guard + stack::margin
                          ? current.guard_high - 2 * guard - stack::margin
                          : page;
  watch();
  stack_t before{};
  arm(caller_alternate, before);
  caller_body(j, window, page, reached);
  (void)pthread_sigmask(SIG_SETMASK, &current.mask, nullptr);
  (void)sigaltstack(&before, nullptr);
  unwatch();
  return true;
}

// a + b in sum, or false when it does not fit.
bool add(std::size_t a, std::size_t b, std::size_t &sum) {
  if (a > ~std::size_t{0} - b)
    return false;
  sum = a + b;
  return true;
}

// The system's page size and least thread stack, or 0 on failure.
std::size_t page_size() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 0;
}
std::size_t least_stack() {
  // -1 without an error: no least size is known, and pthread has the last
  // word.
  const long least = sysconf(_SC_THREAD_STACK_MIN);
  return least > 0 ? static_cast<std::size_t>(least) : 0;
}

stack::result failed(stack::cause what, int e) {
  return {what, std::strerror(e)};
}

} // namespace

stack::result stack::shared::launch(std::size_t bytes, std::size_t window,
                                    void (*body)(void *), void *data, int err,
                                    std::string_view overflow,
                                    std::size_t &reached) {
  const std::size_t page = page_size();
  if (page == 0)
    return failed(cause::stack, errno != 0 ? errno : EINVAL);
  // No smaller than the least stack that a thread may have here: 128 KiB
  // on aarch64, whose signal frames are large.
  std::size_t size = 0;
  std::size_t total = 0;
  if (!add(std::max(bytes, least_stack()), thread_keeps + page - 1, size) ||
      !add(guard + alternate, size / page * page, total))
    return failed(cause::stack, ENOMEM);
  size = size / page * page;

  void *const p = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  int e = p == MAP_FAILED ? errno : 0;
  cause what = e == 0 ? cause::none : cause::stack;
  // From the bottom: the guard, the stack, the handler's stack.
  auto *const low = static_cast<char *>(p);
  if (e == 0 && mprotect(low, guard, PROT_NONE) != 0) {
    e = errno;
    what = cause::stack;
  }
  current.err = err;
  current.line = overflow.data();
  current.size = overflow.size();
  job j{body, data, 0, bytes, nullptr};
  if (e == 0) {
    char *const top = low + guard + size;
    // The thread's stack is not in use yet: no frame lies in the paint.
    const std::size_t watched = std::min(window, size) / 8;
    auto *const canvas = reinterpret_cast<std::uint64_t *>(top) - watched;
    if (window > 0)
      shared::cover(canvas, canvas + watched);
    current.guard_low = reinterpret_cast<std::uintptr_t>(low);
    current.guard_high = current.guard_low + guard;
    j.low = current.guard_high;
    j.alternate = top;
    what = on_thread(low + guard, size, j, e);
    current.guard_low = current.guard_high = 0;
    for (auto &h : current.held)
      h = 0;
    if (what == cause::none && j.cramped) {
      what = cause::stack;
      e = -1;
    }
    if (window > 0)
      reached = shared::depth(canvas, canvas + watched, j.here, window, page);
  }
  if (p != MAP_FAILED)
    munmap(p, total);
  // A body that did not run for want of a thread or of memory may run on
  // the calling thread, where it has room.
  const bool ran = j.here != 0 && !j.cramped;
  if (!ran && (what == cause::stack || what == cause::thread) &&
      on_caller(bytes, window, j, page, reached)) {
    what = cause::none;
    e = 0;
  }
  current.guard_low = current.guard_high = 0;
  current.err = -1;
  current.line = nullptr;
  current.size = 0;
  for (auto &h : current.held)
    h = 0;
  if (what == cause::none)
    return {};
  if (e == -1)
    return {what, "the thread takes more than 64 KiB of it for itself"};
  return failed(what, e);
}

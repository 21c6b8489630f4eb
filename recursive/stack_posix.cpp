// SPDX-License-Identifier: MIT
// The stack on POSIX systems: a thread whose stack is mapped here, with an
// inaccessible guard zone below it and the handler's own stack above it,
// and a SIGSEGV and SIGBUS handler that tells an overflow into the guard
// from every other arrival of those signals.
#include "platform.h"

#include "console_io.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using stack::guard;

// The handler's stack, for a thread whose own stack is gone.
constexpr std::size_t alternate_size = std::size_t{64} << 10;

// Given to the thread beyond the bytes asked: the system keeps the thread's
// descriptor and thread-local storage at the top of its stack.
constexpr std::size_t thread_keeps = std::size_t{64} << 10;

// The signals that an overflow raises, and what the caller had for them.
constexpr int faults[] = {SIGSEGV, SIGBUS};
constexpr std::size_t kinds = sizeof faults / sizeof faults[0];

std::size_t kind(int sig) { return sig == SIGSEGV ? 0 : 1; }

// The run in progress, for the handler. Written before the handler is
// installed and after it is removed, so that the handler only reads it;
// but for pending, which the handler sets.
struct in_progress {
  std::uintptr_t guard_low = 0; // the guard zone, [guard_low, guard_high)
  std::uintptr_t guard_high = 0;
  int err = -1;               // where the overflow line goes
  const char *line = nullptr; // the overflow line
  std::size_t size = 0;
  struct sigaction was[kinds] = {};               // the caller's handling
  sigset_t mask{};                                // the caller's mask
  volatile std::sig_atomic_t pending[kinds] = {}; // sent while masked
};
in_progress current;

// Writes [p, p + n) to fd whole: continued after a short write or an
// interruption, and after waiting for room where fd does not block. A
// write that keeps failing so (EINTR, EAGAIN) is tried again as io's
// retries say, at once a few times in a row, then after io's pause; so is
// one after a poll that cannot wait for room (POLLNVAL, which macOS gives
// for character devices other than ptys), after the pause at once. Stops
// at any other error. Async-signal-safe.
void write_all(int fd, const char *p, std::size_t n) {
  console::io::retries retry;
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      retry = {};
      continue;
    }
    bool blind = false; // poll cannot wait for room here
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR)
        return;
      blind = (p.revents & POLLNVAL) != 0;
    } else if (w == 0 || errno != EINTR) {
      return;
    }
    if (blind)
      console::io::pause(retry.ms);
    else
      retry();
  }
}

void fault(int sig, siginfo_t *info, void *context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const bool raised = !stack::platform::sent(info->si_code);
  if (raised && at >= current.guard_low && at < current.guard_high) {
    write_all(current.err, current.line, current.size);
    _exit(1);
  }
  const struct sigaction &was = current.was[kind(sig)];
  if (raised) {
    // The access faults again on return, and meets the caller's handling;
    // where that ignores the fault, the default, which ends the process.
    // Linux forces the default itself; xnu would drop the ignored signal,
    // and the access would fault for ever.
    struct sigaction fatal {};
    fatal.sa_handler = SIG_DFL; // NOLINT(performance-no-int-to-ptr)
    sigemptyset(&fatal.sa_mask);
    (void)sigaction(sig,
                    // NOLINTNEXTLINE(performance-no-int-to-ptr)
                    was.sa_handler == SIG_IGN ? &fatal : &was, nullptr);
    return;
  }
  if (sigismember(&current.mask, sig) == 1) {
    current.pending[kind(sig)] = 1;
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

// Readies current for the handler: where the overflow line of t goes, and
// the guard zone [low, high).
void expect(const stack::platform::task &t, std::uintptr_t low,
            std::uintptr_t high) {
  current.guard_low = low;
  current.guard_high = high;
  current.err = t.err;
  current.line = t.overflow.data();
  current.size = t.overflow.size();
}

// Clears current once the handler is gone.
void forget() {
  current.guard_low = current.guard_high = 0;
  current.err = -1;
  current.line = nullptr;
  current.size = 0;
  for (auto &h : current.pending)
    h = 0;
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
// thread's stack is gone and so needs another: alternate_stack, of the
// handler's size, with whatever the thread had (a sanitizer sets one) kept in
// before to come back after. Faults reach the handler here whatever the
// caller's mask; a signal sent while that blocks it is held for the caller.
// Always inlined, so that the frame that calls the body, which the probe
// measures from, is laid out as if this were written there.
[[gnu::always_inline]] inline void arm(void *alternate_stack, stack_t &before) {
  stack_t ss{};
  ss.ss_sp = alternate_stack;
  ss.ss_size = alternate_size;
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
void install_handler() {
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
void restore_handler() {
  for (std::size_t k = 0; k < kinds; ++k)
    (void)sigaction(faults[k], &current.was[k], nullptr);
  // Pending again, as the caller's mask would have kept them.
  for (std::size_t k = 0; k < kinds; ++k)
    if (current.pending[k] != 0)
      (void)kill(getpid(), faults[k]);
}

// Runs j on a thread whose stack is [low, low + size), with the handler
// set for as long as it runs; returns what kept it from running, if
// anything, and sets e to the error.
stack::cause start_and_wait(void *low, std::size_t size, job &j, int &e) {
  install_handler();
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
  restore_handler();
  return e == 0 ? stack::cause::none : what;
}

// The handler's stack for a body on the calling thread, whose own stack
// is gone when the handler runs: part of the program, so that it is there
// where no memory can be had.
alignas(16) char caller_alternate[alternate_size];

// With a window, paints the window bytes that lie clearance below this
// frame, then runs j's body and reads how deep it went, as on a thread's
// stack. Not instrumented: the paint lies below the stack pointer, in
// memory that no frame holds.
[[gnu::noinline]] __attribute__((no_sanitize("address"))) void
caller_body(job &j, std::size_t window, std::size_t page,
            std::size_t &reached) {
  j.here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t top = j.here - stack::shared::clearance;
  const stack::shared::canvas c = stack::shared::lay(top, top, window, 0);
  if (window > 0)
    stack::shared::cover(c);
  j.body(j.data);
  if (window > 0)
    reached = stack::shared::depth(c, j.here, window, page);
}

// a + b in sum, or false when it does not fit.
bool add(std::size_t a, std::size_t b, std::size_t &sum) {
  if (a > ~std::size_t{0} - b)
    return false;
  sum = a + b;
  return true;
}

// A size that sysconf(name) gives, or 0 on failure; 0 too where it gives -1
// without an error, as for a least thread stack that is not known, where
// pthread has the last word.
std::size_t configured(int name) {
  const long size = sysconf(name);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

// A thread's stack as mapped here, from the bottom: the guard, the stack of
// size bytes, the handler's stack.
struct mapping {
  char *low = nullptr;
  std::size_t size = 0;
  std::size_t total = 0;
};

// Maps a stack that holds bytes, and the thread's own, in pages; returns
// 0, or the error that kept it from being had.
int map_stack(std::size_t bytes, std::size_t page, mapping &m) {
  // No smaller than the least stack that a thread may have here: 128 KiB
  // on aarch64, whose signal frames are large.
  std::size_t size = 0;
  if (!add(std::max(bytes, configured(_SC_THREAD_STACK_MIN)),
           thread_keeps + page - 1, size) ||
      !add(guard + alternate_size, size / page * page, m.total))
    return ENOMEM;
  m.size = size / page * page;
  void *const p = mmap(nullptr, m.total, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    return errno;
  m.low = static_cast<char *>(p);
  if (mprotect(m.low, guard, PROT_NONE) == 0)
    return 0;
  const int e = errno;
  munmap(p, m.total);
  return e;
}

stack::result failure(stack::cause what, int e) {
  return {what, std::strerror(e)};
}

} // namespace

stack::platform::attempt stack::platform::on_thread(task &t) {
  const std::size_t page = configured(_SC_PAGESIZE);
  if (page == 0)
    return {failure(cause::stack, errno != 0 ? errno : EINVAL)};
  mapping m;
  if (const int e = map_stack(t.bytes, page, m); e != 0)
    return {failure(cause::stack, e)};
  const auto low = reinterpret_cast<std::uintptr_t>(m.low) + guard;
  const std::uintptr_t top = low + m.size;
  // The thread's stack is not in use yet: no frame lies in the paint.
  const shared::canvas c = shared::lay(top, top, t.window, low);
  if (t.window > 0)
    shared::cover(c);
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  job j{t.body, t.data, low, t.bytes, reinterpret_cast<void *>(top)};
  expect(t, low - guard, low);
  int e = 0;
  const cause what = start_and_wait(m.low + guard, m.size, j, e);
  forget();
  attempt a{{}, j.here != 0 && !j.cramped};
  if (a.ran && t.window > 0)
    t.reached = shared::depth(c, j.here, t.window, page);
  munmap(m.low, m.total);
  if (what != cause::none)
    a.r = failure(what, e);
  else if (j.cramped)
    a.r = {cause::stack, "the thread takes more than " +
                             std::to_string(thread_keeps >> 10) +
                             " KiB of it for itself"};
  return a;
}

bool stack::platform::run_on_caller(task &t, std::uintptr_t low) {
  const std::size_t page = configured(_SC_PAGESIZE);
  if (page == 0)
    return false;
  // The guard's worth that room keeps back and one more above low; below
  // it, the zone that the system keeps free of mappings below a growing
  // stack, which margin exceeds.
  expect(t, low > margin ? low - margin : page, low + 2 * guard);
  job j{t.body, t.data, low, t.bytes, caller_alternate};
  install_handler();
  stack_t before{};
  arm(caller_alternate, before);
  caller_body(j, t.window, page, t.reached);
  (void)pthread_sigmask(SIG_SETMASK, &current.mask, nullptr);
  (void)sigaltstack(&before, nullptr);
  restore_handler();
  forget();
  return true;
}

// SPDX-License-Identifier: MIT
// The count's stack on POSIX systems: a thread whose stack is mapped here,
// with an inaccessible guard zone below it, and a SIGSEGV and SIGBUS
// handler on an alternate signal stack of that thread.
#include "stack.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Larger than any frame of paths, so that an overflow cannot step over it.
constexpr std::size_t guard_bytes = std::size_t{64} << 10;

// The guard zone of the stack in use, [guard_low, guard_high), for the
// handler; empty while no count runs.
std::uintptr_t guard_low = 0;
std::uintptr_t guard_high = 0;

struct job {
  void (*body)(void *);
  void *data;
};

void fault(int sig, siginfo_t *info, void *) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // si_code > 0: raised by the kernel for this access, not sent by kill.
  if (info->si_code > 0 && at >= guard_low && at < guard_high) {
    (void)!::write(STDERR_FILENO, stack::overflow_message,
                   sizeof stack::overflow_message - 1);
    _exit(1);
  }
  // Anything else ends the process as the signal would have: a fault
  // recurs on return, and a sent signal is delivered again.
  (void)std::signal(sig, SIG_DFL);
  if (info->si_code <= 0)
    (void)std::raise(sig);
}

void *start(void *p) {
  const job &j = *static_cast<const job *>(p);
  // The handler runs when this thread's stack is gone, so it needs another.
  // One count runs at a time, so one alternate stack serves them all.
  static char alternate[std::size_t{64} << 10];
  stack_t ss{};
  ss.ss_sp = alternate;
  ss.ss_size = sizeof alternate;
  sigaltstack(&ss, nullptr);
  // Whatever mask the process inherited, faults reach the handler here.
  sigset_t faults;
  sigemptyset(&faults);
  sigaddset(&faults, SIGSEGV);
  sigaddset(&faults, SIGBUS);
  pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);

  j.body(j.data);

  ss.ss_flags = SS_DISABLE;
  sigaltstack(&ss, nullptr);
  return nullptr;
}

// Runs j on the thread, with the handler set for as long as it runs.
int on_thread(void *low, std::size_t size, job &j) {
  struct sigaction sa {};
  sa.sa_sigaction = fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  struct sigaction segv {};
  struct sigaction bus {};
  sigaction(SIGSEGV, &sa, &segv);
  sigaction(SIGBUS, &sa, &bus);

  pthread_attr_t attr;
  int e = pthread_attr_init(&attr);
  if (e == 0) {
    e = pthread_attr_setstack(&attr, low, size);
    pthread_t t;
    if (e == 0)
      e = pthread_create(&t, &attr, start, &j);
    if (e == 0)
      e = pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
  }

  sigaction(SIGSEGV, &segv, nullptr);
  sigaction(SIGBUS, &bus, nullptr);
  return e;
}

} // namespace

std::string stack::run(std::size_t bytes, void (*body)(void *), void *data) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // No smaller than the least stack that a thread may have here: 128 KiB on
  // aarch64, whose signal frames are large.
  const auto least = static_cast<std::size_t>(sysconf(_SC_THREAD_STACK_MIN));
  const std::size_t size = (std::max(bytes, least) + page - 1) / page * page;
  const std::size_t total = guard_bytes + size;
  void *const p = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    return std::strerror(errno);
  // Stacks grow down on every platform this file serves.
  auto *const base = static_cast<char *>(p);
  int e = mprotect(base, guard_bytes, PROT_NONE) == 0 ? 0 : errno;
  if (e == 0) {
    guard_low = reinterpret_cast<std::uintptr_t>(base);
    guard_high = guard_low + guard_bytes;
    job j{body, data};
    e = on_thread(base + guard_bytes, size, j);
    guard_low = guard_high = 0;
  }
  munmap(p, total);
  return e == 0 ? std::string() : std::strerror(e);
}

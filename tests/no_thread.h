// SPDX-License-Identifier: MIT
// A process on a POSIX system left no thread to start, as the harness
// starts a program so and as the stack's tests run a count so.
#pragma once

#include <grp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

// Leaves this process no thread to start: as nobody where it runs as root,
// whom the limit does not bind, allowed one process; false where that
// cannot be done.
inline bool leave_no_thread() {
  const rlimit one{1, 1};
  return (geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(65534) == 0 &&
                             setuid(65534) == 0)) &&
         setrlimit(RLIMIT_NPROC, &one) == 0;
}

// Leaves this process no thread to start, as leave_no_thread does, and
// returns the error that pthread_create gives then, or 0 where this could
// not be done or a thread starts all the same.
inline int no_thread_to_spare() {
  if (!leave_no_thread())
    return 0;
  pthread_t t;
  const int e = pthread_create(
      &t, nullptr, [](void *) -> void * { return nullptr; }, nullptr);
  if (e == 0)
    pthread_join(t, nullptr);
  return e;
}

// Sets the stack limit to kib KiB, soft and hard, and tells whether it
// holds: qemu-user says yes to a program that sets it and keeps the stack
// it mapped.
inline bool lower_stack_limit(long kib) {
  const rlimit r{rlim_t(kib) * 1024, rlim_t(kib) * 1024};
  rlimit now{};
  return setrlimit(RLIMIT_STACK, &r) == 0 &&
         getrlimit(RLIMIT_STACK, &now) == 0 && now.rlim_cur == r.rlim_cur;
}
inline constexpr const char *not_lowered =
    "a stack limit that a program lowers does not hold here";

// The statuses of a child that could not be readied to run without a
// thread: one started all the same, or a stack limit that did not hold.
inline constexpr int thread_all_the_same = 77;
inline constexpr int limit_unheld = 78;

// Readies a child of the tests to run without a thread, under a stack
// limit of kib KiB where kib > 0, or ends it with one of the statuses
// above. Returns the error that pthread_create gives there.
inline int alone(long kib) {
  const int e = no_thread_to_spare();
  if (e == 0)
    _exit(thread_all_the_same);
  if (kib > 0 && !lower_stack_limit(kib))
    _exit(limit_unheld);
  return e;
}

// Why a child readied by alone did not run, from its exit status; empty
// where it ran.
inline const char *unready(int status) {
  if (status == thread_all_the_same)
    return "this system starts a thread beyond RLIMIT_NPROC";
  if (status == limit_unheld)
    return not_lowered;
  return "";
}

// SPDX-License-Identifier: MIT
// The stack and its guard on POSIX systems: the body gets the stack it asks
// for, an overflow into the guard ends in the line handed in, written whole
// to the descriptor given, and every other SIGSEGV or SIGBUS meets what the
// caller had set for it. Where no thread can be started, the body runs on
// the calling thread, or the run says why it cannot.
#include "console_io.h"
#include "no_thread.h"
#include "paths.h"
#include "process_posix.h"
#include "stack.h"
#include "system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

#ifndef PATHS_EMULATED
#define PATHS_EMULATED 0
#endif
// Whether the tests run under an emulator, as a cross build's do.
constexpr bool emulated = PATHS_EMULATED != 0;

// Whether this build has AddressSanitizer, as the programs of the build do.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

constexpr char line[] = "stack_test: out of stack\n";
constexpr const char *ran_out = "^stack_test: out of stack\n$";
// What stderr may hold when a program dies by a signal: nothing, but for
// the line in which qemu-user reports it.
constexpr const char *silent = "^(qemu: uncaught target signal [^\n]*\n)?$";

// A negative coordinate never reaches an axis, so the recursion runs until
// the stack is gone.
void overflow(void *) {
  volatile std::int32_t i = -1;
  std::exit(paths(i, 1) == 0 ? 3 : 4);
}

// Runs body on a 1 MiB stack after prepare, and exits with status 5 if the
// run returns.
[[noreturn]] void run_after(void (*prepare)(), void (*body)(void *)) {
  prepare();
  (void)stack::run(std::size_t{1} << 20, body, nullptr, STDERR_FILENO, line);
  std::exit(5);
}

void nothing() {}

void set_faults(void (*handler)(int)) {
  (void)std::signal(SIGSEGV, handler);
  (void)std::signal(SIGBUS, handler);
}

void block_faults() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGSEGV);
  sigaddset(&s, SIGBUS);
  sigprocmask(SIG_BLOCK, &s, nullptr);
}

void ignore_faults() { set_faults(SIG_IGN); }

// As a program starts: a sanitizer's handler in the test process gives way
// to the default.
void default_faults() { set_faults(SIG_DFL); }

TEST(guardDeathTest, overflow_ends_in_the_line_handed_in) {
  EXPECT_EXIT(run_after(nothing, overflow), testing::ExitedWithCode(1),
              ran_out);
}

TEST(guardDeathTest, overflow_ends_in_the_line_when_blocked) {
  EXPECT_EXIT(run_after(block_faults, overflow), testing::ExitedWithCode(1),
              ran_out);
}

TEST(guardDeathTest, overflow_ends_in_the_line_when_ignored) {
  EXPECT_EXIT(run_after(ignore_faults, overflow), testing::ExitedWithCode(1),
              ran_out);
}

// A fault far from the guard.
void write_through_null(void *) {
  volatile int *volatile p = nullptr;
  *p = 1; // NOLINT(clang-analyzer-core.NullDereference): the fault is the point
}

// A fault outside the guard is no overflow: it ends the process by the
// signal, and nothing is said about the stack.
TEST(guardDeathTest, null_dereference_ends_by_the_signal) {
  EXPECT_EXIT(run_after(default_faults, write_through_null),
              testing::KilledBySignal(SIGSEGV), silent);
}

// The same with SIGSEGV ignored: the kernel does not let a fault be
// ignored.
TEST(guardDeathTest, null_dereference_ends_by_the_signal_when_ignored) {
  EXPECT_EXIT(run_after(ignore_faults, write_through_null),
              testing::KilledBySignal(SIGSEGV), silent);
}

// The bottom of the calling thread's stack: the lowest address it may use.
std::uintptr_t stack_bottom() {
  pthread_attr_t attr;
  void *low = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0)
    std::abort();
  (void)pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  return reinterpret_cast<std::uintptr_t>(low);
}

// Reads one byte from fd, through interruptions; false at the end.
bool wait_byte(int fd) {
  char c = 0;
  for (;;) {
    const ssize_t r = read(fd, &c, 1);
    if (r == 1)
      return true;
    if (r == 0 || errno != EINTR)
      return false;
  }
}

void put_byte(int fd) {
  while (write(fd, "x", 1) != 1 && errno == EINTR) {
  }
}

// A signal forged with the given code and an address in the guard, given
// by the body's thread to itself, which takes it before the call returns:
// a thread may give itself any code.
struct forged {
  int sig;
  int code;
  bool raised; // taken for a fault
};
forged forging{};

void forge(void *) {
  siginfo_t info{};
  info.si_signo = forging.sig;
  info.si_code = forging.code;
  info.si_pid = getpid();
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  info.si_addr = reinterpret_cast<void *>(stack_bottom() - 64);
  if (syscall(SYS_rt_tgsigqueueinfo, getpid(), syscall(SYS_gettid), forging.sig,
              &info) != 0)
    std::exit(8);
}

// Sent or raised, by the signal's code alone, whatever its address says:
// a code of a sent signal meets the caller's handling, here the default;
// one that only the kernel gives, SI_KERNEL among them, is an overflow
// when its address lies in the guard.
TEST(guardDeathTest, code_tells_a_fault_in_the_guard_from_a_sent_signal) {
  const forged cases[] = {
      {SIGSEGV, SI_USER, false},    {SIGSEGV, SI_QUEUE, false},
      {SIGSEGV, SI_TIMER, false},   {SIGSEGV, SI_MESGQ, false},
      {SIGSEGV, SI_ASYNCIO, false}, {SIGSEGV, SI_SIGIO, false},
      {SIGSEGV, SI_TKILL, false},   {SIGSEGV, -60, false},
      {SIGBUS, SI_USER, false},     {SIGBUS, SI_QUEUE, false},
      {SIGBUS, SI_TKILL, false},    {SIGSEGV, SEGV_MAPERR, true},
      {SIGSEGV, SEGV_ACCERR, true}, {SIGSEGV, SI_KERNEL, true},
      {SIGBUS, BUS_ADRERR, true},   {SIGBUS, BUS_ADRALN, true},
      {SIGBUS, SI_KERNEL, true},
  };
  for (const forged &c : cases) {
    forging = c;
    if (c.raised && emulated)
      continue; // qemu-user takes a fault's code for a fault of its own, and
                // stops on an assertion in its loop
    if (c.raised)
      EXPECT_EXIT(run_after(default_faults, forge), testing::ExitedWithCode(1),
                  ran_out)
          << c.sig << " " << c.code;
    else
      EXPECT_EXIT(run_after(default_faults, forge),
                  testing::KilledBySignal(c.sig), silent)
          << c.sig << " " << c.code;
  }
}

// A fault just above the guard, on the lowest page of the body's own stack
// made read-only, is no overflow.
TEST(guardDeathTest, fault_just_above_the_guard_ends_by_the_signal) {
  EXPECT_EXIT(run_after(default_faults,
                        [](void *) {
                          const std::uintptr_t low = stack_bottom();
                          // NOLINTNEXTLINE(performance-no-int-to-ptr)
                          auto *const at = reinterpret_cast<char *>(low);
                          if (mprotect(at, 1, PROT_READ) != 0)
                            std::exit(6);
                          *static_cast<volatile char *>(at) = 1;
                        }),
              testing::KilledBySignal(SIGSEGV), silent);
}

// The byte just below the body's stack is the guard's, and so is the
// guard's lowest, a guard's size below the stack.
TEST(guardDeathTest, guard_lies_just_below_the_stack) {
  EXPECT_EXIT(run_after(nothing,
                        [](void *) {
                          // NOLINTNEXTLINE(performance-no-int-to-ptr)
                          *reinterpret_cast<volatile char *>(stack_bottom() -
                                                             1) = 1;
                        }),
              testing::ExitedWithCode(1), ran_out);
  EXPECT_EXIT(run_after(nothing,
                        [](void *) {
                          // NOLINTNEXTLINE(performance-no-int-to-ptr)
                          *reinterpret_cast<volatile char *>(stack_bottom() -
                                                             stack::guard) = 1;
                        }),
              testing::ExitedWithCode(1), ran_out);
}

// Where the handler of an interrupting signal reports that it ran.
int interrupted = -1;

// A signal that interrupts the write of the overflow line, as one whose
// handler was set without SA_RESTART does while the line waits on a full
// pipe, does not cut the line: the write is made again, and the line
// arrives whole.
TEST(stack, overflow_line_written_again_after_an_interruption) {
  int fds[2];
  int report[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  std::size_t filled = 0;
  for (char byte = '.'; write(fds[1], &byte, 1) == 1;)
    ++filled;
  ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);
  std::string all;
  const transcript t = run_forked(
      [&] {
        interrupted = report[1];
        struct sigaction sa {};
        sa.sa_handler = [](int) { (void)!write(interrupted, "!", 1); };
        sigemptyset(&sa.sa_mask);
        (void)sigaction(SIGUSR1, &sa, nullptr);
        (void)stack::run(
            std::size_t{1} << 20,
            [](void *p) {
              // The body's thread says who it is, then overflows.
              const auto tid = pid_t(syscall(SYS_gettid));
              (void)!write(*static_cast<int *>(p), &tid, sizeof tid);
              overflow(nullptr);
            },
            &report[1], fds[1], line);
        return 5;
      },
      [&](pid_t pid) {
        close(fds[1]);
        close(report[1]);
        pid_t tid = 0;
        ASSERT_EQ(read(report[0], &tid, sizeof tid), ssize_t(sizeof tid));
        // Once the thread waits in its write, the signal interrupts it; the
        // pipe is emptied only after the handler has run, so that the write
        // cannot have gone on instead.
        ASSERT_TRUE(until_sleeping(tid));
        ASSERT_EQ(syscall(SYS_tgkill, pid, tid, SIGUSR1), 0);
        char ran = 0;
        ASSERT_EQ(read(report[0], &ran, 1), 1);
        all = read_all(fds[0]);
      });
  close(report[0]);
  close(fds[0]);
  EXPECT_EQ(t.status, 1) << t.err;
  EXPECT_EQ(all.substr(std::min(filled, all.size())), line);
}

// Between the body's frame and the bottom of its stack lie at least the
// bytes asked for, and the lowest of them can be written: none is on the
// guard. The calling thread's room, as stack::room tells it there, is
// those bytes less the guard's worth it keeps back, and little more.
TEST(stack, body_gets_the_bytes_asked_for) {
  struct ask {
    std::size_t bytes;
    std::uintptr_t below = 0; // bytes between the body's frame and the bottom
    std::size_t room = 0;
  };
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (const std::size_t bytes :
       {std::size_t{0}, std::size_t{1}, std::size_t{4097}, std::size_t{1} << 20,
        (std::size_t{3} << 20) + 12345}) {
    ask a{bytes};
    const stack::result o = stack::run(
        bytes,
        [](void *p) {
          auto &q = *static_cast<ask *>(p);
          const std::uintptr_t low = stack_bottom();
          q.below =
              reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) -
              low;
          q.room = stack::room();
          // NOLINTNEXTLINE(performance-no-int-to-ptr)
          *reinterpret_cast<volatile char *>(low) = 1;
        },
        &a, STDERR_FILENO, line);
    EXPECT_EQ(o.why, "");
    EXPECT_EQ(o.what, stack::cause::none);
    EXPECT_GE(a.below, bytes);
    EXPECT_LE(a.room + stack::guard, a.below) << bytes;
    EXPECT_GE(a.room + stack::guard + 1024, a.below) << bytes;
    // At most the least stack a thread may have here, and what run adds.
    EXPECT_LE(a.below,
              std::max<std::size_t>(bytes, 1 << 20) + (64 << 10) + page)
        << bytes;
  }
}

// What f gives in a child of this process, which is its own main thread
// and whose limits f may change: the child sends it back whole and exits
// with status 0.
template <typename T, typename F> T in_child(F f) {
  int report[2];
  if (pipe(report) != 0)
    std::abort();
  T value{};
  const transcript t = run_forked(
      [&] {
        const T got = f();
        (void)!write(report[1], &got, sizeof got);
        return 0;
      },
      [&](pid_t) {
        close(report[1]);
        EXPECT_EQ(read(report[0], &value, sizeof value), ssize_t(sizeof value));
      });
  close(report[0]);
  EXPECT_EQ(t.status, 0) << t.err;
  return value;
}

// On the main thread, the room is what the stack limit leaves: in a child
// whose limit is lowered to 3 MiB, less than that and more than 2 MiB.
TEST(stack, room_of_the_main_thread_follows_the_limit) {
  const auto room = in_child<std::size_t>(
      [] { return lower_stack_limit(3072) ? stack::room() : ~std::size_t{0}; });
  if (room == ~std::size_t{0})
    GTEST_SKIP() << not_lowered;
  EXPECT_LT(room, std::size_t{3} << 20);
  EXPECT_GT(room, std::size_t{2} << 20);
}

// What the calling thread surely has is told from the stack limit alone,
// on the main thread: three quarters of it, less 256 KiB; nothing on
// another thread, under an unlimited stack or a limited address space.
TEST(stack, sure_room_from_the_limit_on_the_main_thread) {
  if (emulated)
    GTEST_SKIP() << "qemu-user keeps to itself the limits that a program "
                    "sets on its stack and address space";
  struct figures {
    std::size_t sure[4] = {};
  };
  const auto got = in_child<figures>([] {
    // Soft limits alone, so that each can be set back.
    figures f;
    std::size_t(&sure)[4] = f.sure;
    rlimit stack_was{};
    rlimit space_was{};
    (void)getrlimit(RLIMIT_STACK, &stack_was);
    (void)getrlimit(RLIMIT_AS, &space_was);
    const rlimit eight{rlim_t{8} << 20, stack_was.rlim_max};
    const rlimit unlimited{stack_was.rlim_max, stack_was.rlim_max};
    const rlimit space{space_was.rlim_max == RLIM_INFINITY ? RLIM_INFINITY - 1
                                                           : space_was.rlim_max,
                       space_was.rlim_max};
    if (space_was.rlim_cur == RLIM_INFINITY &&
        stack_was.rlim_max >= eight.rlim_cur &&
        setrlimit(RLIMIT_STACK, &eight) == 0) {
      sure[0] = stack::sure();
      pthread_t t;
      if (pthread_create(
              &t, nullptr,
              [](void *p) -> void * {
                *static_cast<std::size_t *>(p) = stack::sure() + 1;
                return nullptr;
              },
              &sure[1]) == 0)
        pthread_join(t, nullptr);
      if (setrlimit(RLIMIT_AS, &space) == 0)
        sure[2] = stack::sure() + 1;
      // Where the hard limit is no limit, the soft one may be none too.
      if (setrlimit(RLIMIT_AS, &space_was) == 0 &&
          setrlimit(RLIMIT_STACK, &unlimited) == 0)
        sure[3] = unlimited.rlim_cur == RLIM_INFINITY ? stack::sure() + 1 : 1;
    }
    return f;
  });
  const std::size_t(&sure)[4] = got.sure;
  if (sure[0] == 0 && sure[1] == 0)
    GTEST_SKIP() << "the stack limit cannot be set to 8 MiB here, or the "
                    "address space is limited already";
  EXPECT_EQ(sure[0], (std::size_t{6} << 20) - (std::size_t{256} << 10));
  EXPECT_EQ(sure[1], 1U) << "another thread";
  EXPECT_EQ(sure[2], 1U) << "a limited address space";
  EXPECT_EQ(sure[3], 1U) << "an unlimited stack";
}

// On the main thread, the room ends at a mapping below the stack, however
// far the stack limit would let the stack grow: in a child whose limit is
// 8 MiB and that maps a page 2 MiB below its frame, less than 2 MiB and more
// than 1.5 MiB.
TEST(stack, room_of_the_main_thread_stops_at_a_mapping_below) {
  const auto room = in_child<std::size_t>([] {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto here =
        reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    void *const below = reinterpret_cast<void *>(
        (here - (std::uintptr_t{2} << 20)) / page * page);
    if (lower_stack_limit(8192) &&
        mmap(below, page, PROT_NONE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) == below)
      return stack::room();
    return ~std::size_t{0};
  });
  if (room == ~std::size_t{0})
    GTEST_SKIP() << "no page can be mapped 2 MiB below the main thread's "
                    "frame here, or its stack limit set to 8 MiB (qemu-user "
                    "maps the whole stack at its start)";
  EXPECT_LT(room, std::size_t{2} << 20);
  EXPECT_GT(room, std::size_t{3} << 19);
}

void mark(int) {}

bool same(const struct sigaction &a, const struct sigaction &b) {
  constexpr int asked = SA_RESTART | SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  return a.sa_handler == b.sa_handler &&
         (a.sa_flags & asked) == (b.sa_flags & asked) &&
         sigismember(&a.sa_mask, SIGUSR1) == sigismember(&b.sa_mask, SIGUSR1);
}

// The caller's handlers, flags and masks come back after the run, and the
// caller's thread keeps its signal mask.
TEST(stack, caller_handling_restored_after_the_run) {
  struct sigaction mine {};
  mine.sa_handler = mark;
  mine.sa_flags = SA_RESTART;
  sigemptyset(&mine.sa_mask);
  sigaddset(&mine.sa_mask, SIGUSR1);
  struct sigaction segv {};
  struct sigaction bus {};
  ASSERT_EQ(sigaction(SIGSEGV, &mine, &segv), 0);
  ASSERT_EQ(sigaction(SIGBUS, &mine, &bus), 0);
  sigset_t before;
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);

  EXPECT_EQ(
      stack::run(
          std::size_t{1} << 16, [](void *) {}, nullptr, STDERR_FILENO, line)
          .why,
      "");

  struct sigaction now {};
  sigaction(SIGSEGV, nullptr, &now);
  EXPECT_TRUE(same(now, mine));
  sigaction(SIGBUS, nullptr, &now);
  EXPECT_TRUE(same(now, mine));
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (const int sig : {SIGSEGV, SIGBUS, SIGUSR1})
    EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << sig;
  sigaction(SIGSEGV, &segv, nullptr);
  sigaction(SIGBUS, &bus, nullptr);
}

// A SIGSEGV or SIGBUS sent to the process while a count runs gets what
// the caller had set: blocked, it is still pending after the run; ignored,
// it is dropped, and an overflow after it still ends in the line; handled,
// it reaches the caller's handler; by default, it ends the process.
enum class handling { blocked, ignored, handled, by_default };
// Who sends it: the body's own thread with raise (SI_TKILL on Linux), or
// another process with kill (SI_USER).
enum class sender { raise, kill };

struct sending {
  int sig;
  handling how;
  sender from;
  int running[2]; // body to sender: the body runs
  int taken[2];   // sender to body: the signal has left the process's queue
};
sending now_sending{};

volatile std::sig_atomic_t handled = 0;
void handled_here(int) { handled = handled + 1; }

void set_handling(handling how) {
  switch (how) {
  case handling::blocked:
    block_faults();
    break;
  case handling::ignored:
    ignore_faults();
    break;
  case handling::handled:
    set_faults(handled_here);
    break;
  case handling::by_default:
    default_faults();
    break;
  }
}

// Whether sig is pending for the process pid as a whole, by its status
// in /proc.
bool pending_for(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string field;
  while (status >> field) {
    if (field == "ShdPnd:") {
      std::string mask;
      status >> mask;
      return ((std::stoull(mask, nullptr, 16) >> (sig - 1)) & 1) != 0;
    }
  }
  return false;
}

void sent_during_the_count(void *) {
  sending &s = now_sending;
  if (s.from == sender::raise) {
    (void)raise(s.sig);
  } else {
    put_byte(s.running[1]);
    if (!wait_byte(s.taken[0]))
      std::exit(6);
  }
  if (s.how == handling::ignored)
    overflow(nullptr);
}

// Sends s.sig with kill once the body runs, and tells the body when the
// process has taken it off its queue: then its handler has run, or runs on
// a thread that the run waits for.
pid_t start_sender(const sending &s) {
  const pid_t counting = getpid();
  return fork_to([&] {
    if (!wait_byte(s.running[0]) || kill(counting, s.sig) != 0)
      return 1;
    // No event marks a signal's leaving the queue: only /proc tells, looked
    // at again and again, yielding between looks.
    while (pending_for(counting, s.sig))
      (void)sched_yield();
    put_byte(s.taken[1]);
    return 0;
  });
}

[[noreturn]] void send_during_run(sending s) {
  if (pipe(s.running) != 0 || pipe(s.taken) != 0)
    std::exit(6);
  now_sending = s;
  set_handling(s.how);
  const pid_t sender =
      s.from == sender::kill ? start_sender(now_sending) : pid_t{0};
  if (stack::run(std::size_t{1} << 20, sent_during_the_count, nullptr,
                 STDERR_FILENO, line)
          .what != stack::cause::none)
    std::exit(6);
  if (sender > 0 && wait_for(sender) != 0)
    std::exit(6);
  if (s.how == handling::blocked) {
    sigset_t pending;
    sigpending(&pending);
    std::exit(sigismember(&pending, s.sig) == 1 ? 5 : 7);
  }
  // The handler ran on the body's thread before the body went on, or on
  // the caller's before the run ended.
  std::exit(s.how != handling::handled || handled == 1 ? 5 : 7);
}

TEST(stackDeathTest, sent_signals_meet_the_callers_handling) {
  for (const sender from : {sender::raise, sender::kill})
    for (const int sig : {SIGSEGV, SIGBUS})
      for (const handling how : {handling::blocked, handling::ignored,
                                 handling::handled, handling::by_default}) {
        const sending s{sig, how, from, {}, {}};
        const std::string what = std::to_string(sig) + " sent by " +
                                 (from == sender::kill ? "kill" : "raise");
        switch (how) {
        case handling::blocked:
          if (emulated)
            break; // qemu-user keeps no SIGSEGV pending for the program it
                   // runs, even one that the program blocks
          EXPECT_EXIT(send_during_run(s), testing::ExitedWithCode(5), "^$")
              << what << ", blocked";
          break;
        case handling::ignored:
          EXPECT_EXIT(send_during_run(s), testing::ExitedWithCode(1), ran_out)
              << what << ", ignored";
          break;
        case handling::handled:
          EXPECT_EXIT(send_during_run(s), testing::ExitedWithCode(5), "^$")
              << what << ", handled";
          break;
        case handling::by_default:
          EXPECT_EXIT(send_during_run(s), testing::KilledBySignal(sig), silent)
              << what << ", by default";
          break;
        }
      }
}

// One run at a time: a run from within a body is refused, with a reason.
TEST(stack, one_run_at_a_time) {
  stack::result inner{stack::cause::none, "not run"};
  EXPECT_EQ(stack::run(
                std::size_t{1} << 20,
                [](void *p) {
                  *static_cast<stack::result *>(p) = stack::run(
                      std::size_t{1} << 16, [](void *) {}, nullptr,
                      STDERR_FILENO, line);
                },
                &inner, STDERR_FILENO, line)
                .why,
            "");
  EXPECT_EQ(inner.what, stack::cause::busy);
  EXPECT_EQ(inner.why, "another stack is in use");
  EXPECT_EQ(
      stack::run(
          std::size_t{1} << 16, [](void *) {}, nullptr, STDERR_FILENO, line)
          .what,
      stack::cause::none);
}

// Sizes whose sums with what the run adds (the thread's own 64 KiB, a page
// to round up, the guard, the handler's stack) would wrap around, and sizes
// just short of wrapping, more than the address space holds beside the
// program itself, even where it is 32 bits wide: the system's lack of
// memory, never a small stack that the wrapped sum would give.
TEST(stack, says_why_when_it_cannot_be_had) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  constexpr std::size_t kib = 1024;
  for (const std::size_t less :
       {std::size_t{0}, std::size_t{1}, page - 1, page, 64 * kib - 1, 64 * kib,
        64 * kib + page - 1, 64 * kib + page, 128 * kib, 128 * kib + page,
        192 * kib, 192 * kib + page, 256 * kib + page, 1024 * kib,
        16384 * kib}) {
    const stack::result o = stack::run(
        ~std::size_t{0} - less, [](void *) {}, nullptr, STDERR_FILENO, line);
    EXPECT_EQ(o.what, stack::cause::stack) << less;
    EXPECT_EQ(o.why, std::strerror(ENOMEM)) << less;
  }
}

// The watch sees how deep a body went below the frame that calls it, and
// says so when the body went as deep as the window's bottom page; a window
// larger than the stack watches the whole stack.
TEST(stack, reach_sees_how_deep_the_body_went) {
  const auto reach = [](std::size_t bytes, std::size_t window,
                        std::size_t deep) {
    std::size_t reached = 0;
    const stack::result o = stack::reach(
        bytes, window,
        [](void *p) {
          const std::size_t n = *static_cast<std::size_t *>(p);
          // Down from beneath this frame, which the frame address bounds,
          // as frames would.
          auto *const at =
              static_cast<volatile char *>(__builtin_frame_address(0)) - 1024;
          for (std::size_t k = 0; k < n; k += 256)
            *(at - k) = 1;
          *(at - n) = 1;
        },
        &deep, STDERR_FILENO, line, reached);
    EXPECT_EQ(o.why, "");
    return reached;
  };
  constexpr std::size_t mib = std::size_t{1} << 20;
  constexpr std::size_t window = std::size_t{64} << 10;
  const std::size_t shallow = reach(mib, window, 4096);
  EXPECT_GT(shallow, 4096U + 1024);
  // The frames of the body and of the run above it.
  EXPECT_LT(shallow, 4096U + 1024 + 4096);
  EXPECT_EQ(reach(mib, window, 20480) - shallow, 16384U);
  EXPECT_EQ(reach(mib, window, 40960) - shallow, 36864U);
  EXPECT_EQ(reach(mib, window, 100000), window);
  EXPECT_EQ(reach(mib, window, window), window);
  // A window of 8 MiB over a stack of a few hundred KiB.
  EXPECT_EQ(reach(std::size_t{256} << 10, 8 * mib, 20480) - shallow, 16384U);
  EXPECT_EQ(reach(std::size_t{256} << 10, 8 * mib, 102400) - shallow, 98304U);
}

// The overflow line goes to the descriptor given, whole, and nothing to
// stderr: on a pipe that blocks, and on one that does not, nearly full, so
// that the line is written in part, then meets a full pipe and waits for
// room.
struct delivered {
  std::string got; // what the descriptor was given after the filling
  std::string err; // what stderr was given
  int status = -1;
};

// Waits until what fd holds is no longer filled bytes, or pid has ended,
// and returns what it holds then; -1 where neither came within a minute. The
// pipe is readable before the first write to it that counts, so poll tells
// nothing: epoll's edge marks each write, pid's end comes on a pidfd, and the
// count queued is looked at once after the edge is armed, for a write that came
// before.
int until_written(int fd, int filled, pid_t pid) {
  const int ep = epoll_create1(EPOLL_CLOEXEC);
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  int queued = -1;
  epoll_event on{};
  on.events = EPOLLIN | EPOLLET;
  epoll_event ends{};
  ends.events = EPOLLIN;
  if (ep >= 0 && pidfd >= 0 && epoll_ctl(ep, EPOLL_CTL_ADD, fd, &on) == 0 &&
      epoll_ctl(ep, EPOLL_CTL_ADD, pidfd, &ends) == 0) {
    epoll_event got{};
    // The edge that adding a readable descriptor reports at once.
    (void)epoll_wait(ep, &got, 1, 0);
    if (ioctl(fd, FIONREAD, &queued) != 0 ||
        (queued == filled && (epoll_wait(ep, &got, 1, 60000) != 1 ||
                              ioctl(fd, FIONREAD, &queued) != 0)))
      queued = -1;
  }
  for (const int d : {ep, pidfd})
    if (d >= 0)
      close(d);
  return queued;
}

delivered overflow_into_a_pipe(bool nonblocking, const std::string &text) {
  int to[2];
  int ready[2];
  delivered d;
  if (pipe(to) != 0 || pipe(ready) != 0)
    return d;
  // Full to the brim for a line that a pipe writes whole or not at all;
  // else with room for a part of the line.
  const int capacity = fcntl(to[1], F_GETPIPE_SZ);
  const bool whole = text.size() <= PIPE_BUF;
  const int filled = !nonblocking ? 0 : whole ? capacity : capacity - 100;
  std::string all;
  const transcript t = run_forked(
      [&] {
        if (nonblocking) {
          fcntl(to[1], F_SETFL, fcntl(to[1], F_GETFL) | O_NONBLOCK);
          const std::string fill(std::size_t(filled), '.');
          if (write(to[1], fill.data(), fill.size()) != filled)
            return 6;
        }
        put_byte(ready[1]);
        (void)stack::run(std::size_t{1} << 20, overflow, nullptr, to[1], text);
        return 5;
      },
      [&](pid_t pid) {
        close(to[1]);
        close(ready[1]);
        (void)wait_byte(ready[0]);
        // The line's first write takes what room the pipe has, and the
        // next finds none until this reads.
        if (nonblocking && !whole) {
          EXPECT_GT(until_written(to[0], filled, pid), filled);
        }
        all = read_all(to[0]);
      });
  close(to[0]);
  close(ready[0]);
  d.status = t.status;
  d.err = t.err;
  d.got = all.substr(std::min(all.size(), std::size_t(filled)));
  return d;
}

TEST(guard, overflow_line_goes_whole_to_the_descriptor_given) {
  const std::string long_line = std::string(std::size_t{256} << 10, 'y') + "\n";
  struct {
    bool nonblocking;
    std::string text;
  } const cases[] = {
      {false, line},
      {false, long_line},
      {true, line},
      {true, long_line},
  };
  for (const auto &c : cases) {
    const delivered d = overflow_into_a_pipe(c.nonblocking, c.text);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.got.size(), c.text.size()) << c.nonblocking;
    EXPECT_TRUE(d.got == c.text) << c.nonblocking;
    EXPECT_EQ(d.err, "");
  }
}

// Where no thread can be started, a body runs on the calling thread when
// its room holds the bytes and the margin; else the stack says that it is
// the thread that cannot be had, with the system's reason.
TEST(no_thread, body_on_the_calling_thread_or_the_thread_lacking) {
  const struct {
    std::size_t bytes;
    bool here; // run on the calling thread
  } cases[] = {
      {std::size_t{1} << 20, true},
      {std::size_t{1} << 30, false},
  };
  for (const auto &c : cases) {
    const int status =
        run_forked([&] {
          const int e = alone(8192);
          static pid_t ran = 0;
          const stack::result o = stack::run(
              c.bytes, [](void *) { ran = pid_t(syscall(SYS_gettid)); },
              nullptr, STDERR_FILENO, line);
          const bool right =
              c.here ? o.what == stack::cause::none && ran == getpid()
                     : o.what == stack::cause::thread &&
                           o.why == std::strerror(e) && ran == 0;
          return right ? 0 : 1;
        }).status;
    if (const std::string why = unready(status); !why.empty())
      GTEST_SKIP() << why;
    EXPECT_EQ(status, 0) << c.bytes;
  }
}

// A body that overflows the calling thread's stack, where it runs for
// want of a thread, ends in the overflow line as on a stack of its own.
TEST(no_thread, overflow_on_the_calling_thread_ends_in_the_line) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  std::string said;
  const int status = run_forked(
                         [&] {
                           close(err[0]);
                           (void)alone(8192);
                           (void)stack::run(std::size_t{1} << 20, overflow,
                                            nullptr, err[1], line);
                           return 5;
                         },
                         [&](pid_t) {
                           close(err[1]);
                           said = read_all(err[0]);
                         })
                         .status;
  close(err[0]);
  if (const std::string why = unready(status); !why.empty())
    GTEST_SKIP() << why;
  EXPECT_EQ(status, 1);
  EXPECT_EQ(said, line);
}

// A fault that the kernel raised outside the guard, with the caller
// ignoring it, ends the process when the access faults again, as it does
// on return: the handler leaves the default in place of the caller's
// ignoring, which a system that drops an ignored fault (xnu) would
// otherwise leave the access to fault for ever. The second forgery here
// stands for that second fault.
void forge_twice_far_from_the_guard(void *) {
  siginfo_t info{};
  info.si_signo = forging.sig;
  info.si_code = forging.code;
  info.si_addr = nullptr;
  for (int k = 0; k < 2; ++k)
    if (syscall(SYS_rt_tgsigqueueinfo, getpid(), syscall(SYS_gettid),
                forging.sig, &info) != 0)
      std::exit(8);
}

TEST(guardDeathTest, fault_outside_the_guard_ends_by_the_signal_when_ignored) {
  if (emulated)
    GTEST_SKIP() << "qemu-user takes a fault's code for a fault of its own";
  for (const forged f :
       {forged{SIGSEGV, SEGV_MAPERR, true}, forged{SIGBUS, BUS_ADRERR, true}}) {
    forging = f;
    EXPECT_EXIT(run_after(ignore_faults, forge_twice_far_from_the_guard),
                testing::KilledBySignal(f.sig), silent)
        << f.sig;
  }
}

// What a caller's SA_SIGINFO handler was given.
struct given {
  int sig = 0;
  int code = 0;
  int value = 0;
  bool context = false;
};
given siginfo_given{};

// A signal sent while a body runs reaches a caller's SA_SIGINFO handler
// with what was sent: its number, its code and the value queued with it,
// and a context.
TEST(stack, sent_signal_reaches_a_siginfo_handler_whole) {
  for (const int sig : {SIGSEGV, SIGBUS}) {
    struct sigaction mine {};
    mine.sa_sigaction = [](int n, siginfo_t *info, void *context) {
      siginfo_given = {n, info->si_code, info->si_value.sival_int,
                       context != nullptr};
    };
    mine.sa_flags = SA_SIGINFO;
    sigemptyset(&mine.sa_mask);
    struct sigaction was {};
    ASSERT_EQ(sigaction(sig, &mine, &was), 0);
    siginfo_given = {};
    static int sending = 0;
    sending = sig;
    const stack::result o = stack::run(
        std::size_t{1} << 16,
        [](void *) {
          // To the body's own thread, so that it is delivered while the
          // body runs, before the handler is put back, even where an
          // emulator holds a signal for the thread that the system gave
          // it to.
          siginfo_t info{};
          info.si_signo = sending;
          info.si_code = SI_QUEUE;
          info.si_pid = getpid();
          info.si_uid = getuid();
          info.si_value.sival_int = 4321;
          (void)syscall(SYS_rt_tgsigqueueinfo, getpid(), syscall(SYS_gettid),
                        sending, &info);
        },
        nullptr, STDERR_FILENO, line);
    sigaction(sig, &was, nullptr);
    EXPECT_EQ(o.why, "");
    EXPECT_EQ(siginfo_given.sig, sig);
    EXPECT_EQ(siginfo_given.code, SI_QUEUE) << sig;
    EXPECT_EQ(siginfo_given.value, 4321) << sig;
    EXPECT_TRUE(siginfo_given.context) << sig;
  }
}

// A descriptor whose every write fails with EAGAIN while poll finds room
// on it, or with EINTR, as a sandbox's filter may make it, does not make
// the overflow line spin: the handler writes again at once quick_tries
// times, then only after a pause. The test holds each write of the line,
// fails it and counts, until the handler sleeps; then lets every call run,
// and the line goes whole. A handler that never paused would have its
// writes let run after one failure too many, and the count would tell.
TEST(stack, overflow_line_made_again_a_few_times_then_after_a_pause) {
  if (emulated)
    GTEST_SKIP() << "an emulator makes the program's calls for it";
  if (const std::string why = cannot_deny(); !why.empty())
    GTEST_SKIP() << why;
  for (const int e : {EAGAIN, EINTR}) {
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    int listener = -1;
    std::string why;
    const pid_t pid = fork_held(
        [&] {
          if (dup2(err[1], STDERR_FILENO) < 0)
            return 6;
          (void)stack::run(std::size_t{1} << 20, overflow, nullptr,
                           STDERR_FILENO, line);
          return 5;
        },
        {SYS_write}, sleep_calls, listener, why);
    close(err[1]);
    if (listener < 0) {
      (void)wait_for(pid);
      close(err[0]);
      GTEST_SKIP() << why;
    }
    int failed = 0;
    int paused_after = -1;
    ASSERT_TRUE(serve(listener, pid, [&](long nr) {
      if (paused_after >= 0)
        return 0;
      if (nr != SYS_write) {
        if (failed > 0)
          paused_after = failed;
        return 0;
      }
      return ++failed > console::io::quick_tries + 1 ? 0 : e;
    }));
    close(listener);
    EXPECT_EQ(paused_after, console::io::quick_tries + 1) << e;
    EXPECT_EQ(wait_for(pid), 1) << e;
    EXPECT_EQ(read_all(err[0]), line) << e;
    close(err[0]);
  }
}

// The programs' environment for as long as this lives: only the entries of
// with, which ends in a null pointer, so that the stack of a program
// started meanwhile holds nothing of the test runner's.
struct only_environment {
  char **was = environ;
  explicit only_environment(char **with) { environ = with; }
  ~only_environment() { environ = was; }
  only_environment(const only_environment &) = delete;
  only_environment &operator=(const only_environment &) = delete;
};

// Whether t is a clean end of recursive_paths: want on stdout and nothing
// on stderr, with status 0; or a refusal, one line on stderr and nothing
// on stdout, with status 1 or 2.
bool clean(const transcript &t, const std::string &want) {
  if (t.status == 0)
    return t.out == want && t.err.empty();
  const std::string head = "recursive_paths: ";
  return (t.status == 1 || t.status == 2) && t.out.empty() &&
         t.err.starts_with(head) && t.err.size() > head.size() + 1 &&
         t.err.find('\n') == t.err.size() - 1;
}

// Where no thread can be had, recursive_paths answers or refuses at every
// stack limit, however small: never ended by a signal, as it would be if
// it measured its stack with more than the stack holds. Where a program
// starts in its stack differs from run to run, so each limit is tried
// again and again; a limit at which binomial_paths, which asks for no
// stack, cannot start each time, is passed over, and so are those below
// 64 KiB with AddressSanitizer, whose pthread_create takes more of the
// stack than they hold before the program can decide anything.
TEST(no_thread, small_stack_limits_answered_or_refused) {
  setup s{.stdin_is = source::pipe, .no_thread = true};
  if (const std::string why = unsupported(s); !why.empty())
    GTEST_SKIP() << why;
  char *none[] = {nullptr};
  const only_environment bare(none);
  constexpr int tries = 20;
  const struct {
    const char *in, *out;
  } grids[] = {{"2 3", "10\n"}, {"1 1000", "1001\n"}};
  int limits = 0;
  for (const long kib : {16L, 20L, 24L, 32L, 64L, 256L, 1023L, 1024L, 1536L,
                         2048L, 3072L, 8192L}) {
    if (sanitized && kib < 64)
      continue;
    s.stack_kib = kib;
    bool starts = true;
    for (int k = 0; k < tries && starts; ++k) {
      const transcript b = run_program(BINOMIAL_PATHS, "2 3", s);
      if (b.status == 125)
        GTEST_SKIP() << "the user nobody cannot reach " << BINOMIAL_PATHS;
      starts = b.status == 0;
    }
    if (!starts)
      continue;
    ++limits;
    for (const auto &g : grids)
      for (int k = 0; k < tries; ++k) {
        const transcript t = run_program(RECURSIVE_PATHS, g.in, s);
        ASSERT_TRUE(clean(t, g.out))
            << g.in << " under " << kib << " KiB, try " << k << ": status "
            << t.status << ", " << t.out << t.err;
      }
  }
  EXPECT_GT(limits, 5);
}

// The tunable that grows glibc's static thread-local storage, which glibc
// keeps at the top of a thread's stack.
constexpr char keeps_more[] =
    "GLIBC_TUNABLES=glibc.rtld.optional_static_tls=131072";

// Runs recursive_paths on in under a stack limit of kib KiB, its threads
// keeping 128 KiB of their stacks for themselves, where glibc lets them.
transcript cramped(const char *in, long kib) {
  char tunable[sizeof keeps_more];
  std::memcpy(tunable, keeps_more, sizeof keeps_more);
  char *env[] = {tunable, nullptr};
  const only_environment keeping(env);
  return run_program(RECURSIVE_PATHS, in,
                     {.stdin_is = source::pipe, .stack_kib = kib});
}

// Whether a thread keeps more here, as a refusal says: glibc's tunable
// reaches the program's threads.
bool keeps_more_here() {
  const transcript t = cramped("1 1000", 1024);
  return t.status == 1 && t.err.find("for itself") != std::string::npos;
}

// A thread that keeps more of its stack for itself than run gives it
// beyond the bytes asked does not run the body: it runs on the calling
// thread instead, where that has room for it.
TEST(cramped, body_runs_on_the_calling_thread) {
  if (emulated || !keeps_more_here())
    GTEST_SKIP() << "no thread here keeps more of its stack when glibc's "
                    "tunable asks (a C library other than glibc, or an "
                    "emulator)";
  // A deep grid, probed there too; a shallow one whose bound and margin
  // the stack limit does not surely hold, but the stack has room for.
  const struct {
    const char *in;
    long kib;
    const char *out;
  } cases[] = {{"1 1000", 8192, "1001\n"}, {"2 3", 2048, "10\n"}};
  for (const auto &c : cases) {
    const transcript t = cramped(c.in, c.kib);
    EXPECT_EQ(t.out, c.out) << c.in << ": " << t.err;
    EXPECT_EQ(t.err, "") << c.in;
    EXPECT_EQ(t.status, 0) << c.in;
  }
}

// Where the calling thread has no room either, the refusal names the
// stack that the grid asked for, the bound's for a shallow grid and the
// probe's for a deeper one, and why the thread could not have it.
TEST(cramped, refusal_names_the_stack_and_the_thread_keeping_it) {
  if (emulated || !keeps_more_here())
    GTEST_SKIP() << "no thread here keeps more of its stack when glibc's "
                    "tunable asks (a C library other than glibc, or an "
                    "emulator)";
  const std::string keeps = ": the thread takes more than 64 KiB of it for "
                            "itself\n";
  const struct {
    const char *in;
    std::string err;
  } cases[] = {
      {"1 1000", "recursive_paths: cannot get a stack of 1 MiB" + keeps},
      {"16 17", "recursive_paths: cannot get a stack of 3 MiB" + keeps},
      {"2 3", "recursive_paths: cannot get a stack of 1 MiB" + keeps},
  };
  for (const auto &c : cases) {
    const transcript t = cramped(c.in, 1024);
    EXPECT_EQ(t.err, c.err) << c.in;
    EXPECT_EQ(t.out, "") << c.in;
    EXPECT_EQ(t.status, 1) << c.in;
  }
}

} // namespace

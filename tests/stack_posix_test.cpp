// SPDX-License-Identifier: MIT
// The stack and its guard on POSIX systems: the body gets the stack it asks
// for, an overflow into the guard ends in the line handed in, and every
// other SIGSEGV or SIGBUS meets what the caller had set for it.
#include "recursive.h"
#include "stack.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#ifndef PATHS_EMULATED
#define PATHS_EMULATED 0
#endif
// Whether the tests run under an emulator, as a cross build's do.
constexpr bool emulated = PATHS_EMULATED != 0;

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
  (void)stack::run(std::size_t{1} << 20, body, nullptr, line);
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

// A SIGSEGV sent, not raised by a fault, is no overflow either. It is sent
// to the body's own thread, which takes it before raise returns; qemu-user
// may lose a signal sent to the whole process as that thread ends.
TEST(guardDeathTest, sent_signal_ends_the_default_way) {
  EXPECT_EXIT(run_after(default_faults, [](void *) { (void)raise(SIGSEGV); }),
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

// A SIGSEGV forged with a negative code and an address in the guard, as
// sigqueue would send it, is no overflow.
TEST(guardDeathTest, forged_fault_in_the_guard_ends_the_default_way) {
  EXPECT_EXIT(run_after(default_faults,
                        [](void *) {
                          siginfo_t info{};
                          info.si_signo = SIGSEGV;
                          info.si_code = SI_QUEUE;
                          info.si_pid = getpid();
                          info.si_addr =
                              // NOLINTNEXTLINE(performance-no-int-to-ptr)
                              reinterpret_cast<void *>(stack_bottom() - 64);
                          (void)syscall(SYS_rt_tgsigqueueinfo, getpid(),
                                        syscall(SYS_gettid), SIGSEGV, &info);
                        }),
              testing::KilledBySignal(SIGSEGV), silent);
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

// The byte just below the body's stack is the guard's.
TEST(guardDeathTest, guard_lies_just_below_the_stack) {
  EXPECT_EXIT(run_after(nothing,
                        [](void *) {
                          // NOLINTNEXTLINE(performance-no-int-to-ptr)
                          *reinterpret_cast<volatile char *>(stack_bottom() -
                                                             1) = 1;
                        }),
              testing::ExitedWithCode(1), ran_out);
}

// Between the body's frame and the bottom of its stack lie at least the
// bytes asked for, and the lowest of them can be written: none is on the
// guard.
TEST(stack, body_gets_the_bytes_asked_for) {
  struct ask {
    std::size_t bytes;
    std::uintptr_t below = 0; // bytes between the body's frame and the bottom
  };
  for (const std::size_t bytes :
       {std::size_t{0}, std::size_t{1}, std::size_t{4097}, std::size_t{1} << 20,
        (std::size_t{3} << 20) + 12345}) {
    ask a{bytes};
    const std::string why = stack::run(
        bytes,
        [](void *p) {
          auto &q = *static_cast<ask *>(p);
          const std::uintptr_t low = stack_bottom();
          q.below =
              reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) -
              low;
          // NOLINTNEXTLINE(performance-no-int-to-ptr)
          *reinterpret_cast<volatile char *>(low) = 1;
        },
        &a, line);
    EXPECT_EQ(why, "");
    EXPECT_GE(a.below, bytes);
  }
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

  EXPECT_EQ(stack::run(
                std::size_t{1} << 16, [](void *) {}, nullptr, line),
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

// A SIGSEGV or SIGBUS sent to the process while the run is in progress
// gets what the caller had set: ignored, it changes nothing; blocked, it is
// still pending after the run; handled, it reaches the caller's handler.
volatile std::sig_atomic_t marked = 0;
void count_mark(int) { marked = marked + 1; }

// Sent to the body's own thread, which takes each before raise returns.
void send_both(void *) {
  (void)raise(SIGSEGV);
  (void)raise(SIGBUS);
}

TEST(stackDeathTest, sent_signals_ignored_as_the_caller_ignores_them) {
  EXPECT_EXIT(run_after(ignore_faults, send_both), testing::ExitedWithCode(5),
              "^$");
}

TEST(stackDeathTest, sent_signals_held_as_the_caller_blocks_them) {
  if (emulated)
    GTEST_SKIP() << "qemu-user keeps no SIGSEGV pending for the program it "
                    "runs, even one that the program blocks";
  EXPECT_EXIT(
      {
        block_faults();
        if (!stack::run(std::size_t{1} << 20, send_both, nullptr, line).empty())
          std::exit(6);
        sigset_t pending;
        sigpending(&pending);
        std::exit(sigismember(&pending, SIGSEGV) == 1 &&
                          sigismember(&pending, SIGBUS) == 1
                      ? 5
                      : 7);
      },
      testing::ExitedWithCode(5), "^$");
}

TEST(stackDeathTest, sent_signals_reach_the_callers_handler) {
  EXPECT_EXIT(
      {
        set_faults(count_mark);
        if (!stack::run(std::size_t{1} << 20, send_both, nullptr, line).empty())
          std::exit(6);
        std::exit(marked == 2 ? 5 : 7);
      },
      testing::ExitedWithCode(5), "^$");
}

// One run at a time: a run from within a body is refused, with a reason.
TEST(stack, one_run_at_a_time) {
  std::string inner = "not run";
  EXPECT_EQ(stack::run(
                std::size_t{1} << 20,
                [](void *p) {
                  *static_cast<std::string *>(p) = stack::run(
                      std::size_t{1} << 16, [](void *) {}, nullptr, line);
                },
                &inner, line),
            "");
  EXPECT_EQ(inner, "another stack is in use");
  EXPECT_EQ(stack::run(
                std::size_t{1} << 16, [](void *) {}, nullptr, line),
            "");
}

// More than the address space holds beside the program itself, even where
// it is 32 bits wide; and sizes whose sums with the guard would wrap.
TEST(stack, says_why_when_it_cannot_be_had) {
  for (const std::size_t bytes :
       {~std::size_t{0} - (std::size_t{1} << 20), ~std::size_t{0},
        ~std::size_t{0} - stack::guard})
    EXPECT_EQ(stack::run(
                  bytes, [](void *) {}, nullptr, line),
              std::strerror(ENOMEM));
}

// The watch sees how deep a body went below the frame that calls it, and
// says so when the body went as deep as the window's bottom page.
TEST(stack, reach_sees_how_deep_the_body_went) {
  constexpr std::size_t window = std::size_t{64} << 10;
  const auto reach = [](std::size_t bytes) {
    std::size_t reached = 0;
    const std::string why = stack::reach(
        std::size_t{1} << 20, window,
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
        &bytes, line, reached);
    EXPECT_EQ(why, "");
    return reached;
  };
  const std::size_t shallow = reach(4096);
  EXPECT_GT(shallow, 4096U + 1024);
  EXPECT_EQ(reach(20480) - shallow, 16384U);
  EXPECT_EQ(reach(100000), window);
}

} // namespace

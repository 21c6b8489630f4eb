// SPDX-License-Identifier: MIT
// The guard on the count's stack, whatever signal state the process
// inherited, and only for faults on that stack.
#include "recursive.h"
#include "stack.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>

#include <unistd.h>

namespace {

// A negative coordinate never reaches an axis, so the recursion runs until
// the stack is gone.
void overflow(void *) {
  volatile std::int32_t i = -1;
  std::exit(paths(i, 1) == 0 ? 3 : 4);
}

[[noreturn]] void overflow_with(void (*prepare)()) {
  prepare();
  stack::run(std::size_t{1} << 20, overflow, nullptr);
  std::exit(5);
}

void nothing() {}

void block_faults() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGSEGV);
  sigaddset(&s, SIGBUS);
  sigprocmask(SIG_BLOCK, &s, nullptr);
}

void ignore_faults() {
  (void)std::signal(SIGSEGV, SIG_IGN);
  (void)std::signal(SIGBUS, SIG_IGN);
}

constexpr const char *ran_out =
    "^recursive_paths: the nested calls ran out of stack\n$";

TEST(guardDeathTest, overflow_ends_in_the_diagnostic) {
  EXPECT_EXIT(overflow_with(nothing), testing::ExitedWithCode(1), ran_out);
}

TEST(guardDeathTest, overflow_ends_in_the_diagnostic_when_blocked) {
  EXPECT_EXIT(overflow_with(block_faults), testing::ExitedWithCode(1), ran_out);
}

TEST(guardDeathTest, overflow_ends_in_the_diagnostic_when_ignored) {
  EXPECT_EXIT(overflow_with(ignore_faults), testing::ExitedWithCode(1),
              ran_out);
}

// A SIGSEGV sent, not raised by a fault, is no overflow: it ends the process
// by the signal, and nothing is said about the stack. It is sent to the
// count's own thread, which takes it before raise returns; qemu-user may
// lose a signal sent to the whole process as that thread ends, and reports
// the signal on a line of its own.
TEST(guardDeathTest, sent_signal_ends_the_default_way) {
  EXPECT_EXIT(stack::run(
                  std::size_t{1} << 20,
                  [](void *) { (void)std::raise(SIGSEGV); }, nullptr),
              testing::KilledBySignal(SIGSEGV),
              "^(qemu: uncaught target signal 11 [^\n]*\n)?$");
}

// More than the address space holds beside the program itself, even where
// it is 32 bits wide.
TEST(stack, says_why_when_it_cannot_be_had) {
  EXPECT_NE(
      stack::run(
          ~std::size_t{0} - (std::size_t{1} << 20), [](void *) {}, nullptr),
      "");
}

} // namespace

// SPDX-License-Identifier: MIT
// recursive::run on POSIX systems where no thread can be started: it
// counts a grid on the calling thread where that thread's stack holds it,
// or says why it cannot.
#include "no_thread.h"
#include "process_posix.h"
#include "recursive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// What recursive::run did in a child that can start no thread.
struct answer {
  std::string out;
  std::string err;
  int status = -1; // as wait_for gives it
  int e = 0;       // what pthread_create gave in the child
};

// Runs recursive::run on question in a child that can start no thread,
// with the stack limit given in KiB, if any.
answer without_a_thread(const std::string &question, long stack_kib) {
  int in[2];
  int out[2];
  int err[2];
  int e[2];
  answer a;
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0 || pipe(e) != 0)
    return a;
  (void)!write(in[1], question.data(), question.size());
  close(in[1]);
  a.status = run_forked(
                 [&] {
                   const int why = alone(stack_kib);
                   (void)!write(e[1], &why, sizeof why);
                   return recursive::run(in[0], out[1], err[1]);
                 },
                 [&](pid_t) {
                   for (const int fd : {in[0], out[1], err[1], e[1]})
                     close(fd);
                 })
                 .status;
  a.out = read_all(out[0]);
  a.err = read_all(err[0]);
  (void)!read(e[0], &a.e, sizeof a.e);
  for (const int fd : {out[0], err[0], e[0]})
    close(fd);
  return a;
}

// Where the count's thread cannot be started, a grid is counted on the
// calling thread when its stack holds what the grid needs and the margin:
// the bound for a shallow grid, what the probe, run there too, measures for
// a deeper one. Any other grid is refused, naming the thread and the
// system's reason.
TEST(run_without_a_thread, grids_counted_on_the_calling_thread) {
  const std::string thread = "recursive_paths: cannot start the count's "
                             "thread: ";
  struct {
    const char *question;
    long stack_kib;
    const char *out;
    bool refused;
  } const cases[] = {
      // Within the bound, where the stack holds it and the margin.
      {"2 3\n", -1, "10\n", false},
      {"0 2147483647\n", -1, "1\n", false},
      {"1 32\n", -1, "33\n", false}, // as deep as 16 17, the largest
      {"32 1\n", -1, "33\n", false},
      {"2 3\n", 2048, "10\n", false},
      // Deeper, as the probe measures it, run there too.
      {"1 33\n", 8192, "34\n", false},
      {"1 1000\n", 8192, "1001\n", false},
      {"1000 1\n", 8192, "1001\n", false},
      {"1 33\n", 4096, "34\n", false},
      {"10000000 1\n", 8192, "", true}, // more than any build's 8 MiB holds
      // Room for what the probe measures, not for the bound and the margin.
      {"1 32\n", 3072, "33\n", false},
      // Room for neither the bound nor the probe's stack and the margin.
      {"1 32\n", 2048, "", true},
      {"2 3\n", 1024, "", true},
      {"17 17\n", -1, "", false}, // beyond the count, said as ever
  };
  bool unheld = false;
  for (const auto &c : cases) {
    const answer a = without_a_thread(c.question, c.stack_kib);
    if (a.status == thread_all_the_same)
      GTEST_SKIP() << unready(a.status);
    if (a.status == limit_unheld) {
      unheld = true;
      continue;
    }
    EXPECT_EQ(a.out, c.out) << c.question << c.stack_kib;
    if (c.refused) {
      EXPECT_EQ(a.err, thread + std::strerror(a.e) + "\n")
          << c.question << c.stack_kib;
      EXPECT_EQ(a.status, 1) << c.question << c.stack_kib;
    } else if (*c.out != '\0') {
      EXPECT_EQ(a.err, "") << c.question << c.stack_kib;
      EXPECT_EQ(a.status, 0) << c.question << c.stack_kib;
    } else {
      EXPECT_EQ(a.err, "recursive_paths: the count is larger than "
                       "2147483647\n");
      EXPECT_EQ(a.status, 1) << c.question << c.stack_kib;
    }
  }
  if (unheld)
    GTEST_SKIP() << not_lowered << ": the grids under a stack limit not run";
}

} // namespace

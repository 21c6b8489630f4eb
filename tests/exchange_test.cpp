// SPDX-License-Identifier: MIT
// The whole exchange of both programs, run as real processes: what goes in
// on stdin, and what comes out on stdout, on stderr and as the exit status.
#include "binomial.h"
#include "budget.h"
#include "deepest.h"
#include "paths.h"
#include "probe.h"
#include "process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string binomial = BINOMIAL_PATHS;
const std::string recursive = RECURSIVE_PATHS;

struct row {
  const char *name;
  const std::string &exe;
  std::string in;
  std::string out;
  std::string err;
  int status;
  setup how = {};
};

// The line in which prog says that a read or a write (what) failed for
// the POSIX error e, in the C library's words for it.
std::string failing(const char *prog, const char *what, int e) {
  return std::string(prog) + ": " + what + " error: " + std::strerror(e) + "\n";
}

const row rows[] = {
    // The reading rules: white space anywhere before a number, an optional
    // sign, and nothing read after the second number.
    {"one_line", binomial, "2 3\n", "10\n", "", 0},
    {"two_lines", binomial, "2\n3\n", "10\n", "", 0},
    {"no_final_newline", binomial, "2 3", "10\n", "", 0},
    {"blank_lines_and_tabs", binomial, "\n\n \t2\t\n\n  \v\f\r3", "10\n", "",
     0},
    {"plus_signs", binomial, "+2 +3", "10\n", "", 0},
    {"leading_zeros", binomial, "002 0003", "10\n", "", 0},
    {"text_after_n", binomial, "2 3abc", "10\n", "", 0},
    {"third_number_unread", binomial, "2 3 99", "10\n", "", 0},
    {"third_token_not_a_number", binomial, "2 3 x", "10\n", "", 0},
    {"third_number_unread_from_pipe",
     binomial,
     "2 3 99",
     "10\n",
     "",
     0,
     {.stdin_is = source::pipe}},
    {"two_lines_from_pipe",
     binomial,
     "\n2\n3\n",
     "10\n",
     "",
     0,
     {.stdin_is = source::pipe}},
    // A line end, CR LF or a lone CR, ends n at once.
    {"cr_lf_writer_open",
     binomial,
     "2 3\r\n",
     "10\n",
     "",
     0,
     {.stdin_is = source::pipe, .writer_open = true}},
    {"lone_cr_writer_open",
     binomial,
     "2 3\r",
     "10\n",
     "",
     0,
     {.stdin_is = source::pipe, .writer_open = true}},
    {"r_lone_cr_writer_open",
     recursive,
     "2 3\r",
     "10\n",
     "",
     0,
     {.stdin_is = source::pipe, .writer_open = true}},
    {"arguments_ignored",
     binomial,
     "2 3",
     "10\n",
     "",
     0,
     {.args = {"--help", "7"}}},
    {"swapped", binomial, "3 2", "10\n", "", 0},

    // Counts on and near the axes.
    {"zero_by_zero", binomial, "0 0", "1\n", "", 0},
    {"zero_m", binomial, "0 7", "1\n", "", 0},
    {"zero_n", binomial, "7 0", "1\n", "", 0},
    {"one_m", binomial, "1 5", "6\n", "", 0},
    {"one_n", binomial, "5 1", "6\n", "", 0},
    {"negative_zero", binomial, "-0 4", "1\n", "", 0},
    {"largest_sum_on_axis", binomial, "2147483647 0", "1\n", "", 0},
    {"largest_sum_one", binomial, "1 2147483646", "2147483647\n", "", 0},
    {"largest_sum_two", binomial, "2 2147483645", "2305843005992468481\n", "",
     0},

    // Square grids around the 64-bit limit. From 31 31 on, the last product
    // of the plain method overflows although the count fits.
    {"square_30", binomial, "30 30", "118264581564861424\n", "", 0},
    {"square_31", binomial, "31 31", "465428353255261088\n", "", 0},
    {"square_32", binomial, "32 32", "1832624140942590534\n", "", 0},
    {"square_33", binomial, "33 33", "7219428434016265740\n", "", 0},
    {"square_34", binomial, "34 34", "",
     "binomial_paths: the count is larger than 9223372036854775807\n", 1},
    // Other shapes at the limit: the largest count of each that fits, then
    // one step beyond.
    {"k3_largest", binomial, "3 3810776", "9223371416043870029\n", "", 0},
    {"k3_beyond", binomial, "3 3810777", "",
     "binomial_paths: the count is larger than 9223372036854775807\n", 1},
    {"k10_largest", binomial, "351 10", "9134638038697149616\n", "", 0},
    {"k10_beyond", binomial, "352 10", "",
     "binomial_paths: the count is larger than 9223372036854775807\n", 1},
    {"k20_largest", binomial, "20 63", "8179808679272664720\n", "", 0},
    {"huge_square", binomial, "1000000000 1000000000", "",
     "binomial_paths: the count is larger than 9223372036854775807\n", 1},
    {"huge_count", binomial, "1000000000 1000000", "",
     "binomial_paths: the count is larger than 9223372036854775807\n", 1},
    {"sum_too_large", binomial, "2147483647 1", "",
     "binomial_paths: m + n is larger than 2147483647\n", 1},

    // Input that is not a grid size.
    {"empty", binomial, "", "", "binomial_paths: the input ends before m\n", 2},
    {"only_space", binomial, " \n\t\n", "",
     "binomial_paths: the input ends before m\n", 2},
    {"only_m", binomial, "5\n", "", "binomial_paths: the input ends before n\n",
     2},
    // A number that is not a decimal integer is quoted as found, up to the
    // next white space: m = 2 or 0 was read, and n met ".5" or "x10".
    {"letter", binomial, "x", "",
     "binomial_paths: m is not a decimal integer: \"x\"\n", 2},
    {"fraction", binomial, "2.5 3", "",
     "binomial_paths: n is not a decimal integer: \".5\"\n", 2},
    {"hexadecimal", binomial, "0x10 3", "",
     "binomial_paths: n is not a decimal integer: \"x10\"\n", 2},
    {"lone_sign", binomial, "+ 3", "",
     "binomial_paths: m is not a decimal integer: \"+\"\n", 2},
    {"sign_then_text", binomial, "2 -abc\t9", "",
     "binomial_paths: n is not a decimal integer: \"-abc\"\n", 2},
    {"double_sign", binomial, "--5 3", "",
     "binomial_paths: m is not a decimal integer: \"--5\"\n", 2},
    {"sign_at_end", binomial, "4 -", "",
     "binomial_paths: n is not a decimal integer: \"-\"\n", 2},
    // Cut at 30 bytes, and never a control byte on the terminal.
    {"long_text_cut", binomial, "2 abcdefghijklmnopqrstuvwxyz0123456789 3", "",
     "binomial_paths: n is not a decimal integer: "
     "\"abcdefghijklmnopqrstuvwxyz0123\"...\n",
     2},
    {"thirty_bytes_not_cut", binomial, "abcdefghijklmnopqrstuvwxyz0123\n", "",
     "binomial_paths: m is not a decimal integer: "
     "\"abcdefghijklmnopqrstuvwxyz0123\"\n",
     2},
    {"escape_sequence", binomial, "\x1b[2J\x1b[31m 3", "",
     "binomial_paths: m is not a decimal integer: \"\\033[2J\\033[31m\"\n", 2},
    {"nul_and_high_bytes", binomial, std::string("1 \0\x7f\xc3\xa9", 6), "",
     "binomial_paths: n is not a decimal integer: \"\\000\\177\\303\\251\"\n",
     2},
    {"quote_and_backslash", binomial, R"("a\b" 3)", "",
     "binomial_paths: m is not a decimal integer: \"\\\"a\\\\b\\\"\"\n", 2},
    {"negative_m", binomial, "-1 3", "", "binomial_paths: m is negative\n", 2},
    {"negative_n", binomial, "3 -1", "", "binomial_paths: n is negative\n", 2},
    {"smallest_int", binomial, "-2147483648 3", "",
     "binomial_paths: m is negative\n", 2},
    {"below_int", binomial, "-99999999999 3", "",
     "binomial_paths: m is negative\n", 2},
    {"above_int", binomial, "2147483648 1", "",
     "binomial_paths: m is larger than 2147483647\n", 2},
    {"far_above_int", binomial, "1 99999999999999999999999", "",
     "binomial_paths: n is larger than 2147483647\n", 2},

    // A failed read is an error, not the end of the input.
    {"stdin_directory",
     binomial,
     "2 3",
     "",
     failing("binomial_paths", "read", EISDIR),
     1,
     {.stdin_is = source::directory}},
    {"stdin_closed",
     binomial,
     "2 3",
     "",
     failing("binomial_paths", "read", EBADF),
     1,
     {.stdin_is = source::closed}},

    // A count that cannot be written is a failure. A reader that has gone
    // ends the program by SIGPIPE, unless SIGPIPE is ignored.
    {"stdout_full",
     binomial,
     "2 3",
     "",
     failing("binomial_paths", "write", ENOSPC),
     1,
     {.full_stdout = true}},
    {"reader_gone", binomial, "2 3", "", "", 128 + 13, {.reader_gone = true}},
    {"reader_gone_sigpipe_ignored",
     binomial,
     "2 3",
     "",
     failing("binomial_paths", "write", EPIPE),
     1,
     {.reader_gone = true, .sigpipe_ignored = true}},

    // recursive_paths reads and refuses in the same way.
    {"r_one_line", recursive, "2 3\n", "10\n", "", 0},
    {"r_two_lines", recursive, "\n\t2\n3 99", "10\n", "", 0},
    {"r_swapped", recursive, "3 2", "10\n", "", 0},
    {"r_arguments_ignored", recursive, "1 4", "5\n", "", 0, {.args = {"-x"}}},
    {"r_zero_by_zero", recursive, "0 0", "1\n", "", 0},
    {"r_zero_m", recursive, "0 5", "1\n", "", 0},
    {"r_zero_n", recursive, "5 0", "1\n", "", 0},
    {"r_square_10", recursive, "10 10", "184756\n", "", 0},
    {"r_empty", recursive, "", "", "recursive_paths: the input ends before m\n",
     2},
    {"r_only_m", recursive, "5", "",
     "recursive_paths: the input ends before n\n", 2},
    {"r_fraction", recursive, "2.5 3", "",
     "recursive_paths: n is not a decimal integer: \".5\"\n", 2},
    {"r_control_byte", recursive, "7 \a", "",
     "recursive_paths: n is not a decimal integer: \"\\007\"\n", 2},
    {"r_third_number_unread_from_pipe",
     recursive,
     "2 3 99",
     "10\n",
     "",
     0,
     {.stdin_is = source::pipe}},
    {"r_stdin_directory",
     recursive,
     "2 3",
     "",
     failing("recursive_paths", "read", EISDIR),
     1,
     {.stdin_is = source::directory}},
    {"r_stdin_closed",
     recursive,
     "",
     "",
     failing("recursive_paths", "read", EBADF),
     1,
     {.stdin_is = source::closed}},
    {"r_negative_m", recursive, "-1 3", "", "recursive_paths: m is negative\n",
     2},
    {"r_negative_n", recursive, "3 -2", "", "recursive_paths: n is negative\n",
     2},
    {"r_above_int", recursive, "1 2147483648", "",
     "recursive_paths: n is larger than 2147483647\n", 2},
    {"r_stdout_full",
     recursive,
     "2 3",
     "",
     failing("recursive_paths", "write", ENOSPC),
     1,
     {.full_stdout = true}},
    {"r_reader_gone",
     recursive,
     "2 3",
     "",
     "",
     128 + 13,
     {.reader_gone = true}},
    {"r_reader_gone_sigpipe_ignored",
     recursive,
     "2 3",
     "",
     failing("recursive_paths", "write", EPIPE),
     1,
     {.reader_gone = true, .sigpipe_ignored = true}},

    // Counts beyond 32 bits are refused before any counting.
    {"r_square_17", recursive, "17 17", "",
     "recursive_paths: the count is larger than 2147483647\n", 1},
    {"r_k2_beyond", recursive, "2 65535", "",
     "recursive_paths: the count is larger than 2147483647\n", 1},
    {"r_square_30", recursive, "30 30", "",
     "recursive_paths: the count is larger than 2147483647\n", 1},
    {"r_line_beyond", recursive, "1 2147483647", "",
     "recursive_paths: the count is larger than 2147483647\n", 1},
    {"r_huge_square", recursive, "1000000000 1000000000", "",
     "recursive_paths: the count is larger than 2147483647\n", 1},

    // Deep nesting with a small count: answered on a stack of the program's
    // own, whatever the stack limit and the address-space layout.
    {"r_on_axis", recursive, "2147483647 0", "1\n", "", 0},
    {"r_on_other_axis", recursive, "0 2147483647", "1\n", "", 0},
    {"r_deep_in_n", recursive, "1 10000000", "10000001\n", "", 0},
    {"r_deep_in_m", recursive, "10000000 1", "10000001\n", "", 0},
    {"r_deep_in_n_hard_limit",
     recursive,
     "1 10000000",
     "10000001\n",
     "",
     0,
     {.stack_kib = 1024}},
    {"r_deep_in_m_hard_limit",
     recursive,
     "10000000 1",
     "10000001\n",
     "",
     0,
     {.stack_kib = 1024}},
    {"r_small_tiny_hard_limit",
     recursive,
     "5 5",
     "252\n",
     "",
     0,
     {.stack_kib = 64}},
    {"r_deep_in_n_fixed_layout",
     recursive,
     "1 10000000",
     "10000001\n",
     "",
     0,
     {.fixed_layout = true}},
    {"r_deep_in_m_fixed_layout",
     recursive,
     "10000000 1",
     "10000001\n",
     "",
     0,
     {.fixed_layout = true}},

    // SIGSEGV and SIGBUS as inherited: ignored, they stay ignored while the
    // count runs; blocked and pending, they stay pending, and the program
    // still answers.
    {"r_sent_segv_ignored",
     recursive,
     "15 15",
     "155117520\n",
     "",
     0,
     {.faults_ignored = true, .sent = signal_sent::segv}},
    {"r_sent_sigbus_ignored",
     recursive,
     "15 15",
     "155117520\n",
     "",
     0,
     {.faults_ignored = true, .sent = signal_sent::bus}},
    {"r_faults_pending",
     recursive,
     "2 3",
     "10\n",
     "",
     0,
     {.faults_pending = true}},
    {"r_faults_pending_deep",
     recursive,
     "100000 1",
     "100001\n",
     "",
     0,
     {.faults_pending = true}},
    {"faults_pending",
     binomial,
     "2 3",
     "10\n",
     "",
     0,
     {.faults_pending = true}},
};

void PrintTo(const row &r, std::ostream *os) { *os << r.name; }

class exchange : public testing::TestWithParam<row> {};

TEST_P(exchange, writes_count_or_refuses) {
  const row &r = GetParam();
  if (const std::string why = unsupported(r.how); !why.empty())
    GTEST_SKIP() << why;
  const transcript o = run_program(r.exe, r.in, r.how);
  EXPECT_EQ(o.out, text_mode(r.out));
  EXPECT_EQ(o.err, text_mode(r.err));
  EXPECT_EQ(o.status, r.status);
}

INSTANTIATE_TEST_SUITE_P(table, exchange, testing::ValuesIn(rows),
                         [](const auto &info) { return info.param.name; });

// Wherever both counts are in range they are the same: paths against NK, in
// this process, on every grid up to 12 by 12 and on longer thin ones.
TEST(agreement, paths_and_NK_give_the_same_count) {
  std::vector<std::pair<std::int32_t, std::int32_t>> grids;
  for (std::int32_t m = 0; m <= 12; ++m)
    for (std::int32_t n = 0; n <= 12; ++n)
      grids.emplace_back(m, n);
  for (auto g : {std::pair{2, 4000}, {4000, 2}, {3, 500}, {16, 5}, {5, 16}})
    grids.push_back(g);
  for (auto [m, n] : grids)
    EXPECT_EQ(std::int64_t{paths(m, n)}, NK(m + n, m)) << m << " " << n;
}

// The whole match of pattern in text and what its groups captured, or
// nothing when it does not match.
std::vector<std::string> matched(const std::string &text,
                                 const std::string &pattern) {
  std::smatch m;
  if (!std::regex_match(text, m, std::regex(pattern)))
    return {};
  return {m.begin(), m.end()};
}

// The same grids end to end: both programs print the same line, or
// recursive_paths refuses a grid beyond its range, and only such a grid.
TEST(agreement, both_programs_print_the_same_line) {
  enum class range { count, beyond_count, stack_of_the_build };
  struct grid {
    const char *in;
    range r;
  } const grids[] = {
      {"2 3", range::count},
      {"12 12", range::count},
      {"16 5", range::count},
      {"1 65534", range::count},
      {"0 2147483647", range::count},
      {"17 17", range::beyond_count},
      {"3 7000", range::beyond_count},
      // Answered where the second call is a loop, refused up front where
      // it takes stack.
      {"1 2147483646", range::stack_of_the_build},
  };
  for (const auto &g : grids) {
    const transcript b = run_program(binomial, g.in);
    const transcript r = run_program(recursive, g.in);
    ASSERT_EQ(b.status, 0) << g.in;
    if (g.r == range::beyond_count) {
      EXPECT_EQ(r.out, "") << g.in;
      EXPECT_EQ(r.err, text_mode("recursive_paths: the count is larger than "
                                 "2147483647\n"))
          << g.in;
      EXPECT_EQ(r.status, 1) << g.in;
    } else if (g.r == range::count || r.status == 0) {
      EXPECT_EQ(r.out, b.out) << g.in;
      EXPECT_EQ(r.err, "") << g.in;
      EXPECT_EQ(r.status, 0) << g.in;
    } else {
      EXPECT_FALSE(matched(r.err, "recursive_paths: 2147483646 nested calls "
                                  "need [0-9]+ MiB of stack, more than the "
                                  "budget of 1024 MiB\r?\n")
                       .empty())
          << r.err;
      EXPECT_EQ(r.status, 1) << g.in;
    }
  }
}

// At the edge of the stack budget: the deepest grid along each call is
// answered, and one level more is refused up front, with a stack beyond the
// budget. The deepest grid uses at least three quarters of the budget. The
// program's paths is the code that this test measures.
TEST(budget, deepest_grids_answered_and_one_more_refused) {
  recursive::frames f;
  ASSERT_EQ(recursive::measure(f), "");
  for (const bool first : {true, false}) {
    const std::int32_t d = deepest(f, first);
    const auto grid = [first](std::int64_t k) {
      return first ? std::to_string(k) + " 1" : "1 " + std::to_string(k);
    };
    if (d == 2147483646)
      continue; // a loop: top_of_the_range_answered_where_the_second_call_loops
    const transcript yes = run_program(recursive, grid(d));
    EXPECT_EQ(yes.out, text_mode(std::to_string(std::int64_t{d} + 1) + "\n"))
        << grid(d);
    EXPECT_EQ(yes.err, "");
    EXPECT_EQ(yes.status, 0) << grid(d);
    EXPECT_GE(d * (first ? f.first : f.second), recursive::budget / 4 * 3)
        << grid(d);
    const transcript no = run_program(recursive, grid(std::int64_t{d} + 1));
    const std::vector<std::string> m =
        matched(no.err, "recursive_paths: ([0-9]+) nested calls need ([0-9]+) "
                        "MiB of stack, more than the budget of 1024 MiB\r?\n");
    ASSERT_FALSE(m.empty()) << no.err;
    EXPECT_EQ(m[1], std::to_string(std::int64_t{d} + 1));
    EXPECT_GT(std::stoll(m[2]), 1024) << no.err;
    EXPECT_EQ(no.out, "");
    EXPECT_EQ(no.status, 1);
  }
}

// The grid at the top of the range nests along the second call. Where the
// probe measures no stack for a level of it, that call is a loop, and the
// grid is answered; else it is refused up front, beyond the budget.
TEST(budget, top_of_the_range_answered_where_the_second_call_loops) {
  recursive::frames f;
  ASSERT_EQ(recursive::measure(f), "");
  const transcript o = run_program(recursive, "1 2147483646");
  if (f.second == 0) {
    EXPECT_EQ(o.out, text_mode("2147483647\n"));
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
  } else {
    EXPECT_FALSE(matched(o.err, "recursive_paths: 2147483646 nested calls "
                                "need [0-9]+ MiB of stack, more than the "
                                "budget of 1024 MiB\r?\n")
                     .empty())
        << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 1);
  }
}

// A stack that the system will not give is refused with its size and the
// system's reason, before any counting.
TEST(budget, stack_the_system_withholds_refused) {
  const setup s{.address_mib = 256};
  if (const std::string why = unsupported(s); !why.empty())
    GTEST_SKIP() << why;
  // Whether a program of this build starts at all in that address space
  // is told by binomial_paths, which asks for no stack of its own; a
  // sanitizer or an emulator may reserve more. recursive_paths must then
  // answer a grid whose stack is small.
  if (run_program(binomial, "0 0", s).out != text_mode("1\n"))
    GTEST_SKIP() << "the programs cannot start in 256 MiB of address space "
                    "here (a sanitizer or an emulator reserves more)";
  const transcript small = run_program(recursive, "0 0", s);
  EXPECT_EQ(small.out, text_mode("1\n")) << small.err;
  EXPECT_EQ(small.err, "");
  EXPECT_EQ(small.status, 0);
  recursive::frames f;
  ASSERT_EQ(recursive::measure(f), "");
  // About half the budget: more than the address space holds, and well
  // within the budget.
  const std::int32_t m = deepest(f, true) / 2;
  const transcript o = run_program(recursive, std::to_string(m) + " 1", s);
  const std::vector<std::string> got =
      matched(o.err, "recursive_paths: cannot get a stack of ([0-9]+) MiB: " +
                         std::string(std::strerror(ENOMEM)) + "\n");
  ASSERT_FALSE(got.empty()) << o.err;
  EXPECT_GT(std::stoll(got[1]), 256);
  EXPECT_LE(std::stoll(got[1]), 1024);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.status, 1);
}

// Under a limit on the address space, a count that cannot have a stack of
// its own runs on the calling thread only where the limit lets that stack
// grow: whatever the limit, a grid is answered or refused, never ended by
// a signal. The small grid of a plain build's reach is answered.
TEST(budget, address_space_answered_or_refused_never_killed) {
  setup s{.stack_kib = 8192};
  for (const long mib : {8L, 12L, 16L, 24L, 32L}) {
    s.address_mib = mib;
    if (const std::string why = unsupported(s); !why.empty())
      GTEST_SKIP() << why;
    if (run_program(binomial, "0 0", s).out != text_mode("1\n"))
      continue; // the programs cannot start in so little
    const transcript small = run_program(recursive, "1 31", s);
    EXPECT_EQ(small.out, text_mode("32\n")) << mib << " MiB: " << small.err;
    EXPECT_EQ(small.status, 0) << mib << " MiB";
    const transcript o = run_program(recursive, "1 100000", s);
    if (o.status == 0) {
      EXPECT_EQ(o.out, text_mode("100001\n")) << mib;
    } else {
      EXPECT_EQ(o.status, 1) << mib << " MiB: " << o.err;
      EXPECT_FALSE(matched(o.err, "recursive_paths: cannot get a stack of "
                                  "[0-9]+ MiB: [^\n]+\n")
                       .empty())
          << mib << " MiB: " << o.err;
    }
  }
}

// Where no thread can be started, recursive_paths counts on the calling
// thread every grid that its stack holds, as measured, and refuses a
// deeper one naming the thread.
TEST(no_thread_to_spare, grids_answered_on_the_calling_thread_or_refused) {
  const setup alone{
      .stdin_is = source::pipe, .stack_kib = 8192, .no_thread = true};
  if (const std::string why = unsupported(alone); !why.empty())
    GTEST_SKIP() << why;
  const struct {
    std::string in, out, err;
    int status;
  } cases[] = {
      {"2 3", "10\n", "", 0},
      {"1 32", "33\n", "", 0}, // 32 deep
      {"1 33", "34\n", "", 0},
      {"1 1000", "1001\n", "", 0},
      {"10000000 1", "",
       "recursive_paths: cannot start the count's thread: " +
           std::string(std::strerror(EAGAIN)) + "\n",
       1},
  };
  for (const auto &c : cases) {
    const transcript t = run_program(recursive, c.in, alone);
    if (t.status == 125)
      GTEST_SKIP() << "the user nobody cannot reach " << recursive;
    EXPECT_EQ(t.status, c.status) << c.in;
    EXPECT_EQ(t.out, c.out) << c.in;
    EXPECT_EQ(t.err, c.err) << c.in;
  }
}

} // namespace

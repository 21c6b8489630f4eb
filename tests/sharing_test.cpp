// SPDX-License-Identifier: MIT
// Programs taking turns on one stdin, as scripts use them, on any system:
// a file or a pipe, read to its end or written in pauses. The kinds of
// descriptor that only some systems have are in sharing_linux_test.cpp
// and handles_windows_test.cpp.
#include "process.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string binomial = BINOMIAL_PATHS;
const std::string recursive = RECURSIVE_PATHS;

// Programs taking turns on one stdin, a file or a pipe, whatever ends its
// lines: each takes its own question, and not a byte more, however text
// mode would have taken the line ends.
struct turn {
  const std::string &exe;
  std::string out;
  std::string err;
  int status;
};

struct turn_row {
  const char *name;
  std::string in;
  std::vector<turn> each;
  std::string rest; // what stdin holds after the last
};

const turn_row sharing[] = {
    {"lf",
     "2 3\n4 5\n",
     {{binomial, "10\n", "", 0}, {binomial, "126\n", "", 0}},
     "\n"},
    {"lf_three",
     "2 3\n4 5\n6 7\n",
     {{recursive, "10\n", "", 0},
      {recursive, "126\n", "", 0},
      {recursive, "1716\n", "", 0}},
     "\n"},
    {"blank_lines",
     "2 3\n\n\n\n4 5\n",
     {{binomial, "10\n", "", 0}, {binomial, "126\n", "", 0}},
     "\n"},
    {"lone_cr",
     "2 3\r45 6\r\n",
     {{binomial, "10\n", "", 0}, {binomial, "18009460\n", "", 0}},
     "\r\n"},
    {"cr_lf",
     "2 3\r\n4 5\r\n",
     {{binomial, "10\n", "", 0}, {recursive, "126\n", "", 0}},
     "\r\n"},
    // A refusal takes the text it quotes, and no more.
    {"after_a_refusal",
     "x 3\n4 5\n",
     {{binomial, "", "binomial_paths: m is not a decimal integer: \"x\"\n", 2},
      {recursive, "35\n", "", 0}},
     " 5\n"},
    {"after_the_input_ends_before_n",
     "7",
     {{binomial, "", "binomial_paths: the input ends before n\n", 2},
      {binomial, "", "binomial_paths: the input ends before m\n", 2}},
     ""},
};

void PrintTo(const turn_row &t, std::ostream *os) { *os << t.name; }

class taking_turns
    : public testing::TestWithParam<std::tuple<source, turn_row>> {};

TEST_P(taking_turns, each_takes_its_own_question) {
  const auto &[from, t] = GetParam();
  std::vector<std::string> exes;
  for (const turn &each : t.each)
    exes.push_back(each.exe);
  std::string rest;
  const std::vector<transcript> o = run_in_turn(exes, t.in, from, rest);
  for (std::size_t i = 0; i < o.size(); ++i) {
    EXPECT_EQ(o[i].out, text_mode(t.each[i].out)) << i;
    EXPECT_EQ(o[i].err, text_mode(t.each[i].err)) << i;
    EXPECT_EQ(o[i].status, t.each[i].status) << i;
  }
  EXPECT_EQ(rest, t.rest);
}

INSTANTIATE_TEST_SUITE_P(
    any_system, taking_turns,
    testing::Combine(testing::Values(source::file, source::pipe),
                     testing::ValuesIn(sharing)),
    [](const auto &info) {
      return std::string(std::get<0>(info.param) == source::file ? "file_"
                                                                 : "pipe_") +
             std::get<1>(info.param).name;
    });

// A Ctrl-Z where a number is due ends the input where text mode made it so,
// on systems whose lines end in CR LF; elsewhere it is a byte like others.
TEST(ctrl_z_in_turn, ends_the_input_where_lines_end_in_cr_lf) {
  const bool cr_lf = text_mode("\n") == "\r\n";
  for (const source from : {source::file, source::pipe}) {
    std::string rest;
    const std::vector<transcript> o =
        run_in_turn({binomial, binomial}, "2 \x1a 3", from, rest);
    EXPECT_EQ(o[0].err, text_mode(cr_lf ? "binomial_paths: the input ends "
                                          "before n\n"
                                        : "binomial_paths: n is not a decimal "
                                          "integer: \"\\032\"\n"));
    EXPECT_EQ(o[0].status, 2);
    EXPECT_EQ(o[1].err, text_mode(cr_lf ? "binomial_paths: the input ends "
                                          "before m\n"
                                        : "binomial_paths: the input ends "
                                          "before n\n"));
    EXPECT_EQ(o[1].status, 2);
    EXPECT_EQ(rest, cr_lf ? "\x1a 3" : "");
  }
}

// A writer that pauses: each program waits on the empty pipe without
// taking from it, so that the next one finds all that the question did
// not use, a Ctrl-Z where lines end in CR LF included.
TEST(paused_writer, the_next_program_finds_what_the_question_left) {
  if (!sees_waits())
    GTEST_SKIP() << "this system does not tell when a program waits";
  struct pause_row {
    std::vector<std::string> pieces;
    transcript first;   // what the first program writes
    std::string second; // the second's diagnostic
    std::string rest;
  };
  const std::string ends_before_m = "binomial_paths: the input ends before m\n";
  const std::string ends_before_n = "binomial_paths: the input ends before n\n";
  std::vector<pause_row> rows = {
      {{"2 3", "x 4 5"},
       {"10\n", "", 0},
       "binomial_paths: m is not a decimal integer: \"x\"\n",
       " 4 5"},
      {{"2 ", "+", "5 6\n"}, {"21\n", "", 0}, ends_before_n, ""},
      {{"2 3", ""}, {"10\n", "", 0}, ends_before_m, ""},
  };
  if (text_mode("\n") == "\r\n")
    rows.push_back({{"2 ", "\x1a"
                           "5 6"},
                    {"", ends_before_n, 2},
                    ends_before_m,
                    "\x1a"
                    "5 6"});
  for (const pause_row &r : rows) {
    std::string rest;
    const std::vector<transcript> o =
        run_on_paused_pipe({binomial, binomial}, r.pieces, rest);
    const std::string &in = r.pieces[0];
    EXPECT_EQ(o[0].out, text_mode(r.first.out)) << in;
    EXPECT_EQ(o[0].err, text_mode(r.first.err)) << in;
    EXPECT_EQ(o[0].status, r.first.status) << in;
    EXPECT_EQ(o[1].out, "") << in;
    EXPECT_EQ(o[1].err, text_mode(r.second)) << in;
    EXPECT_EQ(o[1].status, 2) << in;
    EXPECT_EQ(rest, r.rest) << in;
  }
}

} // namespace

// SPDX-License-Identifier: MIT
// Both programs on streams that they share with others, as scripts use
// them: questions taken in turn from one stdin, and refusals from many
// processes at once onto one stderr.
#include "process.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>

#include <csignal>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const std::string binomial = BINOMIAL_PATHS;
const std::string recursive = RECURSIVE_PATHS;

void check(bool ok, const char *what) {
  if (!ok)
    throw std::runtime_error(std::string("cannot ") + what);
}

void put(int fd, const std::string &s) {
  check(write(fd, s.data(), s.size()) == ssize_t(s.size()), "write");
}

// Everything that fd holds until its end, or up to want bytes.
std::string drain(int fd, std::size_t want = std::string::npos) {
  std::string s;
  std::array<char, 4096> buf{};
  while (s.size() < want) {
    const ssize_t got = read(fd, buf.data(), buf.size());
    if (got <= 0)
      break;
    s.append(buf.data(), std::size_t(got));
  }
  return s;
}

// Starts exe without arguments on the given stdin, stdout and stderr, with
// file_size as its limit on the size of a file it writes, if >= 0; going
// over it ends exe by SIGXFSZ, unless told to ignore that signal, when the
// write fails instead.
pid_t start(const std::string &exe, int in, int out, int err,
            long file_size = -1, bool ignore_xfsz = false) {
  std::vector<std::string> words = command_for(exe);
  std::vector<char *> argv;
  argv.reserve(words.size() + 1);
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(126);
    const rlimit rl{rlim_t(file_size), rlim_t(file_size)};
    if (file_size >= 0 &&
        (std::signal(SIGXFSZ, ignore_xfsz ? SIG_IGN : SIG_DFL) == SIG_ERR ||
         setrlimit(RLIMIT_FSIZE, &rl) != 0))
      _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  check(pid > 0, "fork");
  return pid;
}

int wait_for(pid_t pid) {
  int ws = 0;
  check(waitpid(pid, &ws, 0) == pid, "wait");
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

// The kinds of stdin that a shell hands on from one program to the next.
enum class kind { pipe, socket, terminal, file };

struct stream {
  int in = -1;           // what the programs read
  int other = -1;        // the other end, kept open for a terminal
  bool bytewise = false; // read a byte at a time, not looked at ahead
};

// A stream of the given kind that holds text and then ends.
stream holding(kind k, const std::string &text) {
  stream s;
  int fds[2];
  switch (k) {
  case kind::pipe:
    check(pipe2(fds, O_CLOEXEC) == 0, "make a pipe");
    put(fds[1], text);
    close(fds[1]);
    s.in = fds[0];
    break;
  case kind::socket:
    check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0,
          "make a socket pair");
    put(fds[1], text);
    close(fds[1]);
    s.in = fds[0];
    break;
  case kind::terminal: {
    // A pseudo-terminal in its default, line-by-line mode, as if the text
    // had been typed.
    s.other = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(s.other >= 0 && grantpt(s.other) == 0 && unlockpt(s.other) == 0,
          "open a terminal");
    s.in = open(ptsname(s.other), O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(s.in >= 0, "open a terminal");
    // Then an end of file for each program and the test, so that a
    // program that takes too much cannot keep the test waiting.
    put(s.other, text + std::string(8, '\x04'));
    s.bytewise = true;
    break;
  }
  case kind::file: {
    std::FILE *f = std::tmpfile();
    check(f != nullptr, "make a file");
    s.in = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
    (void)std::fclose(f);
    put(s.in, text);
    check(lseek(s.in, 0, SEEK_SET) == 0, "rewind a file");
    break;
  }
  }
  return s;
}

struct turns {
  const char *name;
  std::vector<const std::string *> exes;
  std::string in;
  std::vector<std::string> outs; // the count line of each, in turn
};

// Each question ends with its second number; the next program starts just
// after it, or one character later where stdin can be neither set back nor
// looked at ahead. The first program reads a file from its start.
const turns cases[] = {
    {"two", {&binomial, &binomial}, "2 3\n4 5\nrest\n", {"10\n", "126\n"}},
    {"three",
     {&binomial, &recursive, &binomial},
     "\t2 3 4\n 5\n\n6\n7\nrest\n",
     {"10\n", "126\n", "1716\n"}},
};

std::string name_of(kind k) {
  constexpr std::array names = {"pipe", "socket", "terminal", "file"};
  return names.at(std::size_t(k));
}

void PrintTo(kind k, std::ostream *os) { *os << name_of(k); }
void PrintTo(const turns &t, std::ostream *os) { *os << t.name; }

class in_turn : public testing::TestWithParam<std::tuple<kind, turns>> {};

TEST_P(in_turn, each_program_takes_only_its_own_question) {
  const auto &[k, c] = GetParam();
  const stream s = holding(k, c.in);
  for (std::size_t i = 0; i < c.exes.size(); ++i) {
    int out[2];
    int err[2];
    check(pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0,
          "make a pipe");
    const pid_t pid = start(*c.exes[i], s.in, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    EXPECT_EQ(wait_for(pid), 0) << "program " << i;
    EXPECT_EQ(drain(out[0]), c.outs[i]) << "program " << i;
    EXPECT_EQ(drain(err[0]), "") << "program " << i;
    close(out[0]);
    close(err[0]);
  }
  const std::string rest = s.bytewise ? "rest\n" : "\nrest\n";
  EXPECT_EQ(drain(s.in, rest.size()), rest);
  close(s.in);
  if (s.other >= 0)
    close(s.other);
}

INSTANTIATE_TEST_SUITE_P(
    shared_stdin, in_turn,
    testing::Combine(testing::Values(kind::pipe, kind::socket, kind::terminal,
                                     kind::file),
                     testing::ValuesIn(cases)),
    [](const auto &info) {
      return name_of(std::get<0>(info.param)) + "_" +
             std::get<1>(info.param).name;
    });

// A program that the system kills as it writes, here for going over a
// limit on the size of the files it writes, has already left a shared
// stdin file just after its question, whether it was writing the count or
// a diagnostic.
TEST(killed_while_writing, leaves_a_shared_file_just_after_the_question) {
  const std::pair<std::string, std::string> cases[] = {
      {"2 3\n4 5\n", "\n4 5\n"},   // killed writing the count
      {"x 3\n4 5\n", " 3\n4 5\n"}, // killed writing the diagnostic
  };
  for (const std::string *exe : {&binomial, &recursive}) {
    for (const auto &[in, rest] : cases) {
      const stream s = holding(kind::file, in);
      std::FILE *sink = std::tmpfile();
      ASSERT_NE(sink, nullptr);
      const pid_t pid = start(*exe, s.in, fileno(sink), fileno(sink), 0);
      EXPECT_EQ(wait_for(pid), 128 + SIGXFSZ) << in;
      EXPECT_EQ(drain(s.in), rest) << in;
      (void)std::fclose(sink);
      close(s.in);
    }
  }
}

// A write that takes only part of the line is continued with the rest:
// here the limit on file size takes two bytes of "10\n", and the write of
// the third fails.
TEST(short_write, is_continued_with_the_rest) {
  const stream s = holding(kind::pipe, "2 3");
  std::FILE *sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  const pid_t pid = start(binomial, s.in, fileno(sink), err[1], 2, true);
  close(err[1]);
  EXPECT_EQ(wait_for(pid), 1);
  EXPECT_EQ(drain(err[0]), "binomial_paths: write error: File too large\n");
  check(lseek(fileno(sink), 0, SEEK_SET) == 0, "rewind a file");
  EXPECT_EQ(drain(fileno(sink)), "10");
  (void)std::fclose(sink);
  close(err[0]);
  close(s.in);
}

// A terminal that hangs up in the middle of a number is a read error, not
// the end of the input, and no count is written.
TEST(terminal, hanging_up_within_a_number_is_a_read_error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  // Raw, so that each byte reaches the program as it is typed.
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  int out[2];
  int err[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  const pid_t pid = start(binomial, slave, out[1], err[1]);
  close(out[1]);
  close(err[1]);
  put(master, "12");
  // Once the program has taken both digits, it waits for more; then the
  // terminal goes.
  for (int queued = 1; queued > 0;) {
    ASSERT_EQ(ioctl(slave, FIONREAD, &queued), 0);
    usleep(10000);
  }
  usleep(200000);
  close(master);
  EXPECT_EQ(wait_for(pid), 1);
  EXPECT_EQ(drain(out[0]), "");
  EXPECT_EQ(drain(err[0]), "binomial_paths: read error: Input/output error\n");
  close(out[0]);
  close(err[0]);
  close(slave);
}

void nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  check(flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0,
        "make a descriptor non-blocking");
}

// A non-blocking stdin that is empty when the program starts is waited on,
// as a blocking one is, whatever kind it is.
class nonblocking_stdin : public testing::TestWithParam<kind> {};

TEST_P(nonblocking_stdin, waits_for_the_question) {
  int fds[2];
  int in = -1;
  int writer = -1;
  switch (GetParam()) {
  case kind::socket:
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    in = fds[0];
    writer = fds[1];
    break;
  case kind::terminal:
    writer = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_TRUE(writer >= 0 && grantpt(writer) == 0 && unlockpt(writer) == 0);
    in = open(ptsname(writer), O_RDWR | O_NOCTTY | O_CLOEXEC);
    break;
  default:
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    in = fds[0];
    writer = fds[1];
    break;
  }
  ASSERT_GE(in, 0);
  nonblocking(in);
  int out[2];
  int err[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  const pid_t pid = start(binomial, in, out[1], err[1]);
  close(out[1]);
  close(err[1]);
  usleep(300000);
  put(writer, "2 3\n4 5\n");
  EXPECT_EQ(wait_for(pid), 0);
  EXPECT_EQ(drain(out[0]), "10\n");
  EXPECT_EQ(drain(err[0]), "");
  const std::string rest = GetParam() == kind::terminal ? "4 5\n" : "\n4 5\n";
  EXPECT_EQ(drain(in, rest.size()), rest);
  for (const int fd : {in, writer, out[0], err[0]})
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(kinds, nonblocking_stdin,
                         testing::Values(kind::pipe, kind::socket,
                                         kind::terminal),
                         [](const auto &info) { return name_of(info.param); });

// A non-blocking stdout or stderr that is full when the program writes is
// waited on until the reader makes room, and the line arrives whole.
TEST(nonblocking_output, full_pipe_waited_on) {
  const struct {
    bool to_stderr;
    std::string in;
    std::string line;
    int status;
  } cases[] = {
      {false, "2 3", "10\n", 0},
      {true, "x", "binomial_paths: m is not a decimal integer: \"x\"\n", 2},
  };
  for (const auto &c : cases) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    nonblocking(fds[1]);
    std::size_t filled = 0;
    for (char byte = '.'; write(fds[1], &byte, 1) == 1;)
      ++filled;
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const stream s = holding(kind::pipe, c.in);
    const pid_t pid = start(binomial, s.in, c.to_stderr ? null : fds[1],
                            c.to_stderr ? fds[1] : null);
    close(fds[1]);
    usleep(300000);
    const std::string all = drain(fds[0]);
    EXPECT_EQ(wait_for(pid), c.status);
    EXPECT_EQ(all.substr(std::min(filled, all.size())), c.line);
    for (const int fd : {fds[0], null, s.in})
      close(fd);
  }
}

// The count line and a diagnostic each go out in one write: on a socket
// that keeps the bounds of each write, the first message is the whole line.
TEST(one_write, each_line_is_one_message) {
  const std::pair<std::string, std::string> cases[] = {
      {"2 3", "10\n"},
      {"x", "binomial_paths: m is not a decimal integer: \"x\"\n"},
  };
  for (const auto &[in, line] : cases) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    const stream s = holding(kind::pipe, in);
    const pid_t pid = start(binomial, s.in, fds[1], fds[1]);
    close(fds[1]);
    wait_for(pid);
    std::array<char, 256> buf{};
    const ssize_t got = recv(fds[0], buf.data(), buf.size(), 0);
    EXPECT_EQ(std::string(buf.data(), std::size_t(std::max<ssize_t>(got, 0))),
              line);
    close(fds[0]);
    close(s.in);
  }
}

// Hundreds of refusals at once, onto one stderr file as 2>file gives them:
// every line arrives whole. Each program waits on its empty stdin until
// all have started, and then the inputs go out as fast as the loop runs.
TEST(shared_stderr, every_line_of_many_refusals_arrives_whole) {
  const std::pair<std::string, std::string> refusals[] = {
      {"x", "m is not a decimal integer: \"x\""},
      {"2.5 3", "n is not a decimal integer: \".5\""},
      {"-1 3", "m is negative"},
      {"", "the input ends before m"},
      {"1 99999999999", "n is larger than 2147483647"},
  };
  constexpr std::size_t runs = 400;
  std::FILE *shared = std::tmpfile();
  ASSERT_NE(shared, nullptr);
  std::vector<pid_t> pids;
  std::vector<int> inputs;
  std::map<std::string, int> expected;
  for (std::size_t i = 0; i < runs; ++i) {
    const std::string &exe = i % 2 == 0 ? binomial : recursive;
    const auto &[in, message] = refusals[i % std::size(refusals)];
    ++expected[exe.substr(exe.rfind('/') + 1) + ": " + message];
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pids.push_back(start(exe, fds[0], fileno(shared), fileno(shared)));
    close(fds[0]);
    inputs.push_back(fds[1]);
  }
  for (std::size_t i = 0; i < runs; ++i) {
    put(inputs[i], refusals[i % std::size(refusals)].first);
    close(inputs[i]);
  }
  for (const pid_t pid : pids)
    EXPECT_EQ(wait_for(pid), 2);

  check(lseek(fileno(shared), 0, SEEK_SET) == 0, "rewind a file");
  std::istringstream text(drain(fileno(shared)));
  (void)std::fclose(shared);
  std::map<std::string, int> found;
  for (std::string line; std::getline(text, line);)
    ++found[line];
  EXPECT_EQ(found, expected);
}

} // namespace

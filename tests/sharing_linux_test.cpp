// SPDX-License-Identifier: MIT
// Both programs on the kinds of descriptor that Linux has, as scripts hand
// them on: questions taken in turn from one stdin of every kind, sockets,
// terminals, limits and denied calls, and refusals from many processes at
// once onto one stderr.
#include "console_io.h"
#include "process_posix.h"
#include "system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <linux/if_tun.h>
#include <linux/loop.h>
#include <linux/netlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const std::string binomial = BINOMIAL_PATHS;
const std::string recursive = RECURSIVE_PATHS;

// The line in which binomial_paths says that its read, or its write,
// failed for the POSIX error e, in the C library's words for it.
std::string read_error(int e) {
  return "binomial_paths: read error: " + std::string(std::strerror(e)) + "\n";
}
std::string write_error(int e) {
  return "binomial_paths: write error: " + std::string(std::strerror(e)) + "\n";
}

// Whether line is a count, which goes to stdout.
bool is_count(const std::string &line) {
  return !line.empty() && line.back() == '\n' &&
         line.find_first_not_of("0123456789") == line.size() - 1;
}

// The exit status that goes with what a program wrote: 0 for a count, 1
// for a read or write error, 2 for input that is not a grid size.
int status_for(const std::string &line) {
  if (is_count(line))
    return 0;
  return line.find(" error: ") != std::string::npos ? 1 : 2;
}

// Checks that a program wrote line, a count to stdout or a diagnostic to
// stderr, and nothing else, and ended with the status that goes with it;
// what names the run in a failure.
void expect_said(const transcript &t, const std::string &line,
                 const std::string &what = "") {
  EXPECT_EQ(t.out, is_count(line) ? line : "") << what;
  EXPECT_EQ(t.err, is_count(line) ? "" : line) << what;
  EXPECT_EQ(t.status, status_for(line)) << what;
}

// Runs exe on in as how says, and checks what it said as expect_said does.
void expect_line(const std::string &exe, int in, const std::string &line,
                 const std::string &what, const setup &how = {}) {
  expect_said(run_on(exe, in, how), line, what);
}

// The calls that fstat(2) may be made with.
const std::vector<long> stat_calls = {
#ifdef SYS_fstat
    SYS_fstat,
#endif
#ifdef SYS_newfstatat
    SYS_newfstatat,
#endif
#ifdef SYS_statx
    SYS_statx,
#endif
};

// The calls that poll(2) may be made with.
const std::vector<long> poll_calls = {
#ifdef SYS_poll
    SYS_poll,
#endif
#ifdef SYS_ppoll
    SYS_ppoll,
#endif
};

// A pseudo-terminal: the end that the programs read, and the other, which
// the test types on; or, where none can be had, as in a chroot without
// /dev/pts, why not.
struct terminal {
  int in = -1;
  int other = -1;
  std::string why;
};

terminal open_terminal() {
  terminal t;
  t.other = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.other < 0 || grantpt(t.other) != 0 || unlockpt(t.other) != 0) {
    t.why = std::string("no pseudo-terminal can be had here: ") +
            std::strerror(errno);
    if (t.other >= 0)
      close(t.other);
    t.other = -1;
    return t;
  }
  const char *const name = ptsname(t.other);
  t.in = name == nullptr ? -1 : open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.in < 0) {
    t.why = std::string("the pseudo-terminal's other end cannot be opened "
                        "here: ") +
            std::strerror(errno);
    close(t.other);
    t.other = -1;
  }
  return t;
}

// Whether this system lets a caller make a socket's peeks move on with
// SO_PEEK_OFF; qemu-user, for one, does not pass the option on.
bool peeks_can_move() {
  int fds[2];
  check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0,
        "make a socket pair");
  const int from = 0;
  const bool can =
      setsockopt(fds[0], SOL_SOCKET, SO_PEEK_OFF, &from, sizeof from) == 0;
  close(fds[0]);
  close(fds[1]);
  return can;
}

constexpr const char *unmoved = "this system does not let peeks move";

// The kinds of stdin that a shell hands on from one program to the next;
// and a stream socket whose peeks move on, as SO_PEEK_OFF makes them.
// And a file opened O_DIRECT, whose reads must be aligned.
enum class stream_kind {
  pipe,
  socket,
  terminal,
  file,
  peeking_socket,
  direct_file
};

struct stream {
  int in = -1;           // what the programs read
  int other = -1;        // the other end, kept open for a terminal
  bool bytewise = false; // read a byte at a time, not looked at ahead
  std::string why;       // why no stream of the kind can be had here
};

// A stream of the given kind that holds text and then ends.
stream stream_holding(stream_kind k, const std::string &text) {
  stream s;
  int fds[2];
  switch (k) {
  case stream_kind::pipe:
    check(pipe2(fds, O_CLOEXEC) == 0, "make a pipe");
    // Room for the whole text, so that writing it cannot block.
    check(fcntl(fds[1], F_SETPIPE_SZ, int(text.size() + 4096)) >= 0,
          "make a pipe larger");
    put(fds[1], text);
    close(fds[1]);
    s.in = fds[0];
    break;
  case stream_kind::socket:
  case stream_kind::peeking_socket: {
    check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0,
          "make a socket pair");
    const int room = 1 << 20;
    check(setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room) == 0,
          "make a socket's buffer larger");
    put(fds[1], text);
    close(fds[1]);
    s.in = fds[0];
    const int from = 0;
    if (k == stream_kind::peeking_socket) {
      check(setsockopt(s.in, SOL_SOCKET, SO_PEEK_OFF, &from, sizeof from) == 0,
            "make a socket's peeks move");
      s.bytewise = true;
    }
    break;
  }
  case stream_kind::terminal: {
    // A pseudo-terminal in its default, line-by-line mode, as if the text
    // had been typed.
    const terminal t = open_terminal();
    s.in = t.in;
    s.other = t.other;
    s.why = t.why;
    if (s.in < 0)
      break;
    // Then an end of file for each program and the test, so that a
    // program that takes too much cannot keep the test waiting.
    put(s.other, text + std::string(8, '\x04'));
    s.bytewise = true;
    break;
  }
  case stream_kind::file:
  case stream_kind::direct_file: {
    std::FILE *f = std::tmpfile();
    check(f != nullptr, "make a file");
    s.in = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
    (void)std::fclose(f);
    put(s.in, text);
    check(lseek(s.in, 0, SEEK_SET) == 0, "rewind a file");
    const int flags = fcntl(s.in, F_GETFL);
    if (k == stream_kind::direct_file)
      check(flags >= 0 && fcntl(s.in, F_SETFL, flags | O_DIRECT) == 0,
            "open a file O_DIRECT");
    break;
  }
  }
  return s;
}

struct stdin_row {
  const char *name;
  std::vector<const std::string *> exes;
  std::string in;
  std::vector<std::string> outs; // the count line of each, in turn
};

// Each question ends with its second number; the next program starts just
// after it, or one character later where stdin can be neither set back nor
// looked at ahead. The first program reads a file from its start.
const stdin_row cases[] = {
    {"two", {&binomial, &binomial}, "2 3\n4 5\nrest\n", {"10\n", "126\n"}},
    {"three",
     {&binomial, &recursive, &binomial},
     "\t2 3 4\n 5\n\n6\n7\nrest\n",
     {"10\n", "126\n", "1716\n"}},
};

std::string kind_name(stream_kind k) {
  constexpr std::array names = {"pipe", "socket",         "terminal",
                                "file", "peeking_socket", "direct_file"};
  return names.at(std::size_t(k));
}

// A question far past the first block that a reader takes in one call.
const stdin_row far_rows[] = {
    {"far",
     {&binomial, &recursive},
     std::string(70000, ' ') + "2 3" + std::string(70000, '\n') + "4 5\nrest\n",
     {"10\n", "126\n"}},
};

void PrintTo(stream_kind k, std::ostream *os) { *os << kind_name(k); }
void PrintTo(const stdin_row &t, std::ostream *os) { *os << t.name; }

class in_turn
    : public testing::TestWithParam<std::tuple<stream_kind, stdin_row>> {};

// Whether files here can be opened O_DIRECT; tmpfs, for one, has no such
// files.
bool direct_files() {
  std::FILE *f = std::tmpfile();
  check(f != nullptr, "make a file");
  const int flags = fcntl(fileno(f), F_GETFL);
  const bool can =
      flags >= 0 && fcntl(fileno(f), F_SETFL, flags | O_DIRECT) == 0;
  (void)std::fclose(f);
  return can;
}

TEST_P(in_turn, each_program_takes_only_its_own_question) {
  const auto &[k, c] = GetParam();
  if (k == stream_kind::peeking_socket && !peeks_can_move())
    GTEST_SKIP() << unmoved;
  if (k == stream_kind::direct_file && !direct_files())
    GTEST_SKIP() << "files here cannot be opened O_DIRECT";
  const stream s = stream_holding(k, c.in);
  if (s.in < 0)
    GTEST_SKIP() << s.why;
  for (std::size_t i = 0; i < c.exes.size(); ++i) {
    const transcript t = run_on(*c.exes[i], s.in);
    EXPECT_EQ(t.status, 0) << "program " << i;
    EXPECT_EQ(t.out, c.outs[i]) << "program " << i;
    EXPECT_EQ(t.err, "") << "program " << i;
  }
  const std::string rest = s.bytewise ? "rest\n" : "\nrest\n";
  if (k == stream_kind::direct_file) {
    // The programs leave the file's flags as they found them; the test's
    // own read is not aligned.
    const int flags = fcntl(s.in, F_GETFL);
    EXPECT_NE(flags & O_DIRECT, 0);
    check(fcntl(s.in, F_SETFL, flags & ~O_DIRECT) == 0, "read a file");
  }
  EXPECT_EQ(read_all(s.in, rest.size()), rest);
  close(s.in);
  if (s.other >= 0)
    close(s.other);
}

std::string turns_name(
    const testing::TestParamInfo<std::tuple<stream_kind, stdin_row>> &info) {
  return kind_name(std::get<0>(info.param)) + "_" +
         std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(
    every_kind, in_turn,
    testing::Combine(testing::Values(stream_kind::pipe, stream_kind::socket,
                                     stream_kind::terminal, stream_kind::file,
                                     stream_kind::peeking_socket,
                                     stream_kind::direct_file),
                     testing::ValuesIn(cases)),
    turns_name);

// A terminal's line holds at most 4095 bytes: the far question is not for
// it.
INSTANTIATE_TEST_SUITE_P(
    far_stdin, in_turn,
    testing::Combine(testing::Values(stream_kind::pipe, stream_kind::socket,
                                     stream_kind::file,
                                     stream_kind::peeking_socket,
                                     stream_kind::direct_file),
                     testing::ValuesIn(far_rows)),
    turns_name);

void nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  check(flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0,
        "make a descriptor non-blocking");
}

// Descriptors that keep the bounds of each write: a datagram or
// sequenced-packet socket, and a pipe in packet mode. Each message is
// looked at whole; or, where the socket's peeks move, read whole.
enum class carrier {
  datagram,
  seqpacket,
  packet_pipe,
  peeking_datagram, // SO_PEEK_OFF set
};

bool looked_at(carrier c) { return c != carrier::peeking_datagram; }

struct messages {
  int in = -1;
  int writer = -1;
  bool pipe = false;
};

// A descriptor of kind c holding each of texts as a message, and then the
// end: the writer's close, or where that ends nothing, an empty message.
messages messages_holding(carrier c, const std::vector<std::string> &texts) {
  messages m;
  int fds[2];
  m.pipe = c == carrier::packet_pipe;
  if (m.pipe) {
    check(pipe2(fds, O_CLOEXEC | O_DIRECT) == 0, "make a packet pipe");
    check(fcntl(fds[1], F_SETPIPE_SZ, 1 << 20) >= 0, "make a pipe larger");
  } else {
    const int type = c == carrier::seqpacket ? SOCK_SEQPACKET : SOCK_DGRAM;
    check(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds) == 0,
          "make a socket pair");
    const int room = 1 << 20;
    check(setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room) == 0,
          "make a socket's buffer larger");
  }
  m.in = fds[0];
  m.writer = fds[1];
  if (c == carrier::peeking_datagram) {
    const int from = 0;
    check(setsockopt(m.in, SOL_SOCKET, SO_PEEK_OFF, &from, sizeof from) == 0,
          "make a socket's peeks move");
  }
  for (const std::string &t : texts)
    put(m.writer, t);
  if (c == carrier::datagram || c == carrier::peeking_datagram) {
    put(m.writer, "");
  } else {
    close(m.writer);
    m.writer = -1;
  }
  return m;
}

// The messages that m still holds, up to its end.
std::vector<std::string> left(const messages &m) {
  std::vector<std::string> rest;
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t got = m.pipe ? read(m.in, buf.data(), buf.size())
                               : recv(m.in, buf.data(), buf.size(), 0);
    if (got <= 0)
      return rest;
    rest.emplace_back(buf.data(), std::size_t(got));
  }
}

struct message_row {
  const char *name;
  std::vector<std::string> texts;
  // What each of two binomial_paths writes, stdout then stderr, and the
  // messages left: where each message is looked at, and where it is not.
  std::array<std::string, 2> looked;
  std::vector<std::string> looked_rest;
  std::array<std::string, 2> unlooked;
  std::vector<std::string> unlooked_rest;
};

const std::string x5 = "binomial_paths: m is not a decimal integer: \"x5\"\n";
const std::string no_m = "binomial_paths: the input ends before m\n";

const message_row message_cases[] = {
    // Messages are one stream of bytes: x and 5 make one word.
    {"word_across_messages",
     {"2 3\n", " x", "5\n", "\n"},
     {"10\n", x5},
     {"\n"},
     {"10\n", x5},
     {"\n"}},
    // The message that only ended n is left, where it can be looked at.
    {"question_across_messages",
     {"2", " 3", "\n4 5\n"},
     {"10\n", "126\n"},
     {},
     {"10\n", no_m},
     {}},
    // The rest of the message in which a question ends is lost.
    {"question_ends_inside",
     {"2 3 4 5\n", "6 7\n"},
     {"10\n", "1716\n"},
     {},
     {"10\n", "1716\n"},
     {}},
    {"message_past_a_block",
     {std::string(100000, ' ') + "2 3\n", "4 5\n"},
     {"10\n", "126\n"},
     {},
     {"10\n", "126\n"},
     {}},
    // One byte more than the largest read, 64 KiB: the question's last
    // byte is the message's.
    {"message_a_byte_past_a_block",
     {std::string(65533, ' ') + "2 3\n", "4 5\n"},
     {"10\n", "126\n"},
     {},
     {"10\n", "126\n"},
     {}},
};

std::string carrier_name(carrier c) {
  constexpr std::array names = {"datagram", "seqpacket", "packet_pipe",
                                "peeking_datagram"};
  return names.at(std::size_t(c));
}

void PrintTo(carrier c, std::ostream *os) { *os << carrier_name(c); }
void PrintTo(const message_row &t, std::ostream *os) { *os << t.name; }

class message_turn
    : public testing::TestWithParam<std::tuple<carrier, message_row>> {};

TEST_P(message_turn, each_program_takes_the_messages_its_question_used) {
  const auto &[c, t] = GetParam();
  if (c == carrier::peeking_datagram && !peeks_can_move())
    GTEST_SKIP() << unmoved;
  const messages m = messages_holding(c, t.texts);
  const auto &lines = looked_at(c) ? t.looked : t.unlooked;
  for (std::size_t i = 0; i < lines.size(); ++i)
    expect_line(binomial, m.in, lines[i], "program " + std::to_string(i));
  EXPECT_EQ(left(m), looked_at(c) ? t.looked_rest : t.unlooked_rest);
  close(m.in);
  if (m.writer >= 0)
    close(m.writer);
}

INSTANTIATE_TEST_SUITE_P(
    kinds, message_turn,
    testing::Combine(testing::Values(carrier::datagram, carrier::seqpacket,
                                     carrier::packet_pipe,
                                     carrier::peeking_datagram),
                     testing::ValuesIn(message_cases)),
    [](const auto &info) {
      return carrier_name(std::get<0>(info.param)) + "_" +
             std::get<1>(info.param).name;
    });

// An empty message ends the input, and stays for the next reader: a
// datagram socket has no other end.
TEST(empty_message, ends_the_input) {
  for (const carrier c : {carrier::datagram, carrier::seqpacket}) {
    const messages m = messages_holding(c, {"2 3", "", "4 5\n"});
    for (const char *line : {"10\n", "binomial_paths: the input ends "
                                     "before m\n"})
      expect_line(binomial, m.in, line, carrier_name(c));
    std::array<char, 16> buf{};
    EXPECT_EQ(recv(m.in, buf.data(), buf.size(), 0), 0) << carrier_name(c);
    EXPECT_EQ(recv(m.in, buf.data(), buf.size(), 0), 4) << carrier_name(c);
    close(m.in);
    if (m.writer >= 0)
      close(m.writer);
  }
}

// Where no descriptor is left for looking at a pipe, it is read a byte at
// a time, taking the byte after the question; unless the soft limit can be
// raised for the moment. A pipe in packet mode then loses the rest of a
// packet at a read, which is a read error, never a count. Four
// descriptors: the three standard ones and one more, which the dynamic
// loader needs, and too few for a pipe.
TEST(no_descriptor_to_spare, pipe_read_a_byte_at_a_time_or_refused) {
  if (const std::string why = unsupported({.open_files = 4}); !why.empty())
    GTEST_SKIP() << why;
  const std::string too_many = read_error(EMFILE);
  const struct { // NOLINT(clang-analyzer-optin.performance.Padding)
    const char *name;
    bool packets;
    long hard;
    std::vector<std::string> writes;
    std::array<std::string, 2> lines; // each program's stdout and stderr
    std::string rest;
    int inherited = 0; // descriptors inherited, each one more allowed
  } cases[] = {
      {"bytes", false, 4, {"2 3\n4 5\nrest\n"}, {"10\n", "126\n"}, "rest\n"},
      {"bytes_below_the_hard_limit",
       false,
       64,
       {"2 3\n4 5\nrest\n"},
       {"10\n", "126\n"},
       "\nrest\n"},
      {"packets", true, 4, {"2 3\n", "4 5\n"}, {too_many, too_many}, ""},
      // Room for the pipe aside, and no more.
      {"packets_two_below_the_hard_limit",
       true,
       6,
       {"2 3\n", "4 5\n"},
       {"10\n", "126\n"},
       ""},
      {"packets_losing_a_byte",
       true,
       4,
       {"2 ", "3\n"},
       {too_many, too_many},
       ""},
      {"packets_of_a_byte",
       true,
       4,
       {"2", " ", "3", "\n", "4", " ", "5", "\n"},
       {"10\n", "126\n"},
       ""},
      // Descriptors that the program inherits count against the limit.
      {"packets_with_two_inherited",
       true,
       6,
       {"2 3\n", "4 5\n"},
       {too_many, too_many},
       "",
       2},
      {"packets_with_two_inherited_two_below_the_hard_limit",
       true,
       8,
       {"2 3\n", "4 5\n"},
       {"10\n", "126\n"},
       "",
       2},
  };
  for (const auto &c : cases) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | (c.packets ? O_DIRECT : 0)), 0);
    for (const std::string &w : c.writes)
      put(fds[1], w);
    close(fds[1]);
    for (std::size_t i = 0; i < c.lines.size(); ++i)
      expect_line(binomial, fds[0], c.lines[i],
                  c.name + (", program " + std::to_string(i)),
                  {.open_files = 4 + c.inherited,
                   .open_files_hard = c.hard,
                   .inherited = c.inherited});
    EXPECT_EQ(read_all(fds[0]), c.rest) << c.name;
    close(fds[0]);
  }
}

// A call that the system denies to the program, as a sandbox's filter or
// a security module may, with any errno that a denial gives, takes the
// next safer way: a look denied, a byte or a message at a time. Where the
// kind of stdin is hidden, or a pipe cannot be looked at, each read is
// watched, so that a message read in part is a read error, never a count;
// and where no read can be watched (nothing counts what stdin holds, or
// poll is denied where the program must wait for it), so is the first
// that does not show the end.
TEST(denied_call, next_safer_way_or_a_read_error) {
  if (const std::string why = unsupported({.denied_any = {SYS_tee}});
      !why.empty())
    GTEST_SKIP() << why;
  // Stands for the read error of the denial's errno.
  const std::string denied = "denied";
  enum class on : long { pipe, packet_pipe, stream, datagram, null };
  const std::string ended = "binomial_paths: the input ends before m\n";
  const std::vector<std::string> two = {"2 3\n", "4 5\n"};
  const std::array<std::string, 2> answered = {"10\n", "126\n"};
  const struct {
    const char *name;
    on stdin_on;
    std::vector<long> deny, deny_any;
    std::vector<std::string> texts;   // a pipe's or a stream's, joined
    std::array<std::string, 2> lines; // each program's stdout and stderr
  } cases[] = {
      {"tee_denied", on::pipe, {SYS_tee}, {}, two, answered},
      {"tee_denied_packets",
       on::packet_pipe,
       {SYS_tee},
       {},
       two,
       {denied, denied}},
      {"fstat_denied_packets",
       on::packet_pipe,
       stat_calls,
       {},
       two,
       {denied, denied}},
      // A packet pipe that nothing counts: each read may lose a packet's
      // rest unseen, as a tap device's does.
      {"fstat_and_ioctl_denied_packets",
       on::packet_pipe,
       stat_calls,
       {SYS_ioctl},
       {"2", " ", "3", "\n"},
       {denied, denied}},
      // Watched, and poll denied where the program must wait for the
      // count.
      {"fstat_and_poll_denied_pipe",
       on::pipe,
       stat_calls,
       poll_calls,
       two,
       {denied, denied}},
      {"tee_and_poll_denied",
       on::pipe,
       {SYS_tee},
       poll_calls,
       two,
       {denied, denied}},
      {"tee_and_ioctl_denied",
       on::pipe,
       {SYS_tee, SYS_ioctl},
       {},
       two,
       {denied, denied}},
      // A socket tells its type where fstat is denied.
      {"fstat_denied_datagrams", on::datagram, stat_calls, {}, two, answered},
      {"getsockopt_denied_datagrams",
       on::datagram,
       {SYS_getsockopt},
       {},
       {"12 3\n", " 4\n", "5 6\n"},
       {denied, denied}},
      {"fstat_and_getsockopt_denied_datagrams",
       on::datagram,
       stat_calls,
       {SYS_getsockopt},
       {"12 3\n", " 4\n", "5 6\n"},
       {denied, denied}},
      {"recv_denied_stream", on::stream, {SYS_recvfrom}, {}, two, answered},
      {"recv_denied_datagrams",
       on::datagram,
       {SYS_recvfrom},
       {},
       two,
       answered},
      {"ioctl_denied_datagrams", on::datagram, {SYS_ioctl}, {}, two, answered},
      {"poll_denied_datagrams", on::datagram, {}, poll_calls, two, answered},
      // Neither a socket nor counting its bytes: it keeps no bounds, and
      // ends at its first read.
      {"fstat_denied_null", on::null, stat_calls, {}, {}, {ended, ended}},
  };
  for (const int e : {EPERM, EACCES, ENOSYS, EINVAL})
    for (const auto &c : cases) {
      int in = -1;
      int writer = -1;
      if (c.stdin_on == on::null) {
        in = open("/dev/null", O_RDONLY | O_CLOEXEC);
      } else if (c.stdin_on == on::packet_pipe || c.stdin_on == on::datagram) {
        const messages m =
            messages_holding(c.stdin_on == on::datagram ? carrier::datagram
                                                        : carrier::packet_pipe,
                             c.texts);
        in = m.in;
        writer = m.writer;
      } else {
        std::string text;
        for (const std::string &t : c.texts)
          text += t;
        in = stream_holding(c.stdin_on == on::pipe ? stream_kind::pipe
                                                   : stream_kind::socket,
                            text)
                 .in;
      }
      for (std::size_t i = 0; i < c.lines.size(); ++i)
        expect_line(
            binomial, in, c.lines[i] == denied ? read_error(e) : c.lines[i],
            c.name + (", program " + std::to_string(i)) + ", " +
                std::strerror(e),
            {.denied = c.deny, .denied_any = c.deny_any, .denied_with = e});
      close(in);
      if (writer >= 0)
        close(writer);
    }
}

// A character device other than a terminal tells neither what it holds
// nor where its units end, so that a read of a byte may lose the rest of
// one, as a tap device's does: it is refused with the reason the count
// gave, unless its first read shows the end.
TEST(character_device, refused_unless_it_ends_at_once) {
  for (const char *path : {"/dev/null", "/dev/zero", "/dev/urandom"}) {
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
      GTEST_SKIP() << path << ": " << std::strerror(errno);
    int held = 0;
    const bool counts = ioctl(in, FIONREAD, &held) == 0;
    const std::string line = std::string(path) == "/dev/null"
                                 ? "binomial_paths: the input ends before m\n"
                                 : read_error(counts ? 0 : errno);
    if (counts && std::string(path) != "/dev/null")
      GTEST_SKIP() << path << " counts what it holds here";
    expect_line(binomial, in, line, path);
    close(in);
  }
}

// A read that the system fails for ever with EAGAIN, where poll says that
// data is there, or with EINTR, as a filter can make it, is made again at
// once quick_tries times, then only after a pause: the program waits,
// never spinning. The test holds each read of stdin, fails it and counts,
// until the program sleeps; then lets every call run, and the question is
// answered. A program that never paused would have its reads let run
// after one failure too many, and the count would tell.
TEST(failing_for_ever, made_again_a_few_times_then_after_a_pause) {
  if (const std::string why = unsupported({.denied = {SYS_read}}); !why.empty())
    GTEST_SKIP() << why;
  for (const int e : {EAGAIN, EINTR}) {
    const int in = pipe_holding("2 3\n");
    int out[2];
    int err[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    int listener = -1;
    std::string why;
    const pid_t pid = fork_held(
        [&] {
          return wait_for(start(binomial, {in, out[1], err[1]}));
        },
        {SYS_read}, sleep_calls, listener, why);
    close(out[1]);
    close(err[1]);
    if (listener < 0) {
      (void)wait_for(pid);
      GTEST_SKIP() << why;
    }
    int failed = 0;
    int paused_after = -1;
    ASSERT_TRUE(serve(listener, pid, [&](long nr) {
      if (paused_after >= 0)
        return 0;
      if (nr != SYS_read) {
        if (failed > 0)
          paused_after = failed;
        return 0;
      }
      return ++failed > console::io::quick_tries + 1 ? 0 : e;
    }));
    close(listener);
    EXPECT_EQ(paused_after, console::io::quick_tries + 1) << e;
    EXPECT_EQ(wait_for(pid), 0) << e;
    EXPECT_EQ(read_all(out[0]), "10\n") << e;
    EXPECT_EQ(read_all(err[0]), "") << e;
    for (const int fd : {in, out[0], err[0]})
      close(fd);
  }
}

// Binds fd to a port of the loopback that is free, and returns where.
sockaddr_in bound(int fd) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  auto *const a = reinterpret_cast<sockaddr *>(&at);
  check(fd >= 0 && bind(fd, a, size) == 0 && getsockname(fd, a, &size) == 0,
        "bind on the loopback");
  return at;
}

int connected(int type, const sockaddr_in &at) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  check(fd >= 0 && connect(fd, reinterpret_cast<const sockaddr *>(&at),
                           sizeof at) == 0,
        "connect");
  return fd;
}

// Both ends of a TCP connection on the loopback: what the programs read,
// and its writer.
std::pair<int, int> connection() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in at = bound(listener);
  check(listen(listener, 1) == 0, "listen");
  const int writer = connected(SOCK_STREAM, at);
  const int in = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  check(in >= 0, "accept");
  close(listener);
  return {in, writer};
}

// Every kind of socket that keeps message bounds is read a message at a
// time: netlink (of the user's own protocol, between two processes' sockets),
// which answers no FIONREAD, and a raw IPv6 socket, whose messages come
// without their header. The second needs the right to raw sockets, and
// either is skipped, with its reason, where it cannot be had.
TEST(socket_kinds, read_a_message_at_a_time) {
  struct pair {
    int in = -1, from = -1;
  };
  const struct {
    const char *name;
    pair (*make)();
    std::vector<std::string> texts;
    std::array<std::string, 2> lines;
  } cases[] = {
      {"netlink",
       [] {
         pair p;
         sockaddr_nl at{};
         at.nl_family = AF_NETLINK;
         socklen_t size = sizeof at;
         auto *const a = reinterpret_cast<sockaddr *>(&at);
         // qemu-user carries only the kernel's own netlink protocols.
         p.in = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK);
         if (p.in < 0)
           return p;
         p.from = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK);
         check(p.from >= 0 && bind(p.in, a, size) == 0 &&
                   getsockname(p.in, a, &size) == 0 &&
                   connect(p.from, a, size) == 0,
               "make netlink sockets");
         return p;
       },
       // A message larger than a block is read whole all the same.
       {std::string(100000, ' ') + "2 3\n", "4 5\n"},
       {"10\n", "126\n"}},
      {"raw_ipv6",
       [] {
         pair p;
         sockaddr_in6 at{};
         at.sin6_family = AF_INET6;
         at.sin6_addr = in6addr_loopback;
         auto *const a = reinterpret_cast<sockaddr *>(&at);
         // 253: the protocol number for experiments.
         p.in = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, 253);
         if (p.in < 0)
           return p;
         p.from = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, 253);
         check(p.from >= 0 && bind(p.in, a, sizeof at) == 0 &&
                   connect(p.from, a, sizeof at) == 0,
               "make raw sockets on the loopback");
         return p;
       },
       {"12 3\n", " 4\n", "5 6\n"},
       {"455\n", "126\n"}},
  };
  std::string skipped;
  for (const auto &c : cases) {
    const pair p = c.make();
    if (p.in < 0) {
      skipped += std::string(c.name) + ": no such socket can be had here (" +
                 std::strerror(errno) + "); ";
      continue;
    }
    for (const std::string &t : c.texts)
      put(p.from, t);
    for (std::size_t i = 0; i < c.lines.size(); ++i)
      expect_line(binomial, p.in, c.lines[i],
                  c.name + (", program " + std::to_string(i)));
    close(p.in);
    close(p.from);
  }
  if (!skipped.empty())
    GTEST_SKIP() << skipped;
}

// A UDP socket that keeps the reports of errors (IP_RECVERR), and holds
// one still, a datagram's refusal, whose error its caller has read: the
// error queue, which is the caller's, is no end of the input, and the
// program waits for the question without spinning.
TEST(error_queue, waited_out_until_the_question_comes) {
  const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in gone = bound(probe);
  close(probe);
  const int in = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ASSERT_EQ(setsockopt(in, IPPROTO_IP, IP_RECVERR, &on, sizeof on), 0);
  const sockaddr_in at = bound(in);
  ASSERT_EQ(connect(in, reinterpret_cast<const sockaddr *>(&gone), sizeof gone),
            0);
  put(in, "x");
  pollfd p{in, 0, 0};
  ASSERT_EQ(poll(&p, 1, 60000), 1);
  int e = 0;
  socklen_t size = sizeof e;
  ASSERT_EQ(getsockopt(in, SOL_SOCKET, SO_ERROR, &e, &size), 0);
  EXPECT_EQ(e, ECONNREFUSED);
  // From the port that refused: the only one a connected socket hears.
  const int from = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(from, reinterpret_cast<const sockaddr *>(&gone), sizeof gone),
            0);
  ASSERT_EQ(connect(from, reinterpret_cast<const sockaddr *>(&at), sizeof at),
            0);
  const transcript t = run_on(binomial, in, {}, [&](pid_t pid) {
    EXPECT_TRUE(until_sleeping(pid));
    put(from, "2 3\n");
  });
  expect_said(t, "10\n");
  for (const int fd : {in, from})
    close(fd);
}

// Whether pid goes to sleep in a system call within some seconds of
// looking: false where it keeps running, as a program that spins does.
// A process that spins gives no event, so this looks again and again, as
// until_sleeping does, but gives up.
bool sleeps_soon(pid_t pid) {
  for (long looks = 0; looks < 1000000; ++looks) {
    if (sleeping(pid))
      return true;
    if (ended(pid))
      return false;
    (void)sched_yield();
  }
  return false;
}

// A TCP socket whose zero-copy send has left its completion on the error
// queue, which no read clears: the program that reads it sleeps while it
// waits for the question, and answers it when it comes.
TEST(error_queue, zero_copy_completion_waited_out_asleep) {
  auto [peer, in] = connection();
  const int on = 1;
  if (setsockopt(in, SOL_SOCKET, SO_ZEROCOPY, &on, sizeof on) != 0)
    GTEST_SKIP() << "no zero-copy sends here: " << std::strerror(errno);
  ASSERT_EQ(send(in, "x", 1, MSG_ZEROCOPY), 1);
  pollfd p{in, 0, 0};
  ASSERT_EQ(poll(&p, 1, 60000), 1);
  ASSERT_NE(p.revents & POLLERR, 0);
  // Ends named by copy: clang++ before 16 captures no structured binding.
  const transcript t = run_on(binomial, in, {}, [&, peer = peer](pid_t pid) {
    EXPECT_TRUE(sleeps_soon(pid));
    put(peer, "2 3\n");
  });
  expect_said(t, "10\n");
  for (const int fd : {in, peer})
    close(fd);
}

// Only files and disks are set back: an eventfd takes lseek(2) and does
// not move, and whole records are all it gives, so the question is
// refused, and nothing is taken of it.
TEST(unseekable, eventfd_refused_untouched) {
  const int in = eventfd(5, EFD_CLOEXEC);
  ASSERT_GE(in, 0);
  expect_line(binomial, in, read_error(EINVAL), "an eventfd");
  std::uint64_t count = 0;
  EXPECT_EQ(read(in, &count, sizeof count), ssize_t(sizeof count));
  EXPECT_EQ(count, 5U);
  close(in);
}

// A tap device whose frames start with the bytes of a question: each read
// of a byte takes a whole frame and drops the rest, and the device counts
// nothing, so the first read that shows no end is refused, never a count
// of first bytes. The device lives in a network namespace of its own, kept
// by a descriptor while the test stands in its own again; it needs the
// right to make one, and is skipped where that cannot be had.
TEST(tap_device, refused_never_counted) {
  const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (home < 0 || unshare(CLONE_NEWNET) != 0) {
    const int e = errno;
    if (home >= 0)
      close(home);
    GTEST_SKIP() << "no network namespace of the test's own: "
                 << std::strerror(e);
  }
  const int away = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  const int tap = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  ifreq ifr{};
  ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
  const bool made = tap >= 0 && ioctl(tap, TUNSETIFF, &ifr) == 0;
  const int e = errno;
  if (made) {
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    check(control >= 0 && ioctl(control, SIOCGIFFLAGS, &ifr) == 0,
          "read a tap device's flags");
    ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP | IFF_NOARP);
    check(ioctl(control, SIOCSIFFLAGS, &ifr) == 0, "bring a tap device up");
    close(control);
    // Frames of the smallest size, each starting with one byte of the
    // question, sent out through the device, and so onto its descriptor.
    const int raw = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = int(if_nametoindex(ifr.ifr_name));
    to.sll_halen = 6;
    check(raw >= 0 && to.sll_ifindex > 0, "open a packet socket");
    for (const char c : std::string("2 3\n")) {
      std::array<char, 60> frame{};
      frame.fill('7');
      frame[0] = c;
      check(sendto(raw, frame.data(), frame.size(), 0,
                   reinterpret_cast<const sockaddr *>(&to),
                   sizeof to) == ssize_t(frame.size()),
            "send a frame through a tap device");
    }
    close(raw);
  }
  check(setns(home, CLONE_NEWNET) == 0, "come back to the test's network");
  close(home);
  if (!made) {
    if (tap >= 0)
      close(tap);
    close(away);
    GTEST_SKIP() << "no tap device here: " << std::strerror(e);
  }
  int held = 0;
  ASSERT_NE(ioctl(tap, FIONREAD, &held), 0) << "the device counts its bytes";
  const std::string line = read_error(errno);
  expect_line(binomial, tap, line, "binomial_paths");
  const transcript t = run_on(recursive, tap);
  EXPECT_EQ(t.out, "");
  EXPECT_EQ(t.status, 1) << t.err;
  close(tap);
  close(away);
}

// A disk is read in blocks and set back as a file is: programs in turn on
// a loop device each take their own question. It needs the right to set
// up a loop device, and is skipped where that cannot be had.
TEST(block_device, each_program_takes_only_its_own_question) {
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  const int number = control < 0 ? -1 : ioctl(control, LOOP_CTL_GET_FREE);
  if (number < 0) {
    const int e = errno;
    if (control >= 0)
      close(control);
    GTEST_SKIP() << "no loop device here: " << std::strerror(e);
  }
  close(control);
  std::string text = "2 3\n4 5\n";
  text.resize(4096, ' ');
  const stream backing = stream_holding(stream_kind::file, text);
  const std::string path = "/dev/loop" + std::to_string(number);
  const int disk = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (disk < 0 || ioctl(disk, LOOP_SET_FD, backing.in) != 0) {
    const int e = errno;
    if (disk >= 0)
      close(disk);
    close(backing.in);
    GTEST_SKIP() << "cannot set up " << path << ": " << std::strerror(e);
  }
  expect_line(binomial, disk, "10\n", "the first program");
  expect_line(recursive, disk, "126\n", "the second program");
  EXPECT_EQ(lseek(disk, 0, SEEK_CUR), 7); // just after the 5
  (void)ioctl(disk, LOOP_CLR_FD, 0);
  close(disk);
  close(backing.in);
}

// SO_RCVLOWAT makes a blocking read and poll(2) wait for that many bytes;
// a question of fewer is answered all the same, whether it is there when
// the program starts or comes while a non-blocking stdin is waited on.
TEST(low_water_mark, question_of_fewer_bytes_answered) {
  for (const bool later : {false, true}) {
    const auto [in, writer] = connection();
    const int mark = 100;
    ASSERT_EQ(setsockopt(in, SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark), 0);
    if (later)
      nonblocking(in);
    else
      put(writer, "2 3\n4 5\n");
    const transcript t =
        run_on(binomial, in, {}, [&, writer = writer](pid_t pid) {
          if (later) {
            EXPECT_TRUE(until_sleeping(pid));
            put(writer, "2 3\n4 5\n");
          }
        });
    expect_said(t, "10\n", std::to_string(later));
    const int one = 1;
    ASSERT_EQ(setsockopt(in, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one), 0);
    EXPECT_EQ(read_all(in, 5), "\n4 5\n") << later;
    for (const int fd : {in, writer})
      close(fd);
  }
}

// With SO_RCVLOWAT at 2, the one byte that ends the question, coming
// alone while the program waits, is answered too.
TEST(low_water_mark, last_byte_below_the_mark_answered) {
  const auto [in, writer] = connection();
  const int mark = 2;
  ASSERT_EQ(setsockopt(in, SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark), 0);
  const transcript t =
      run_on(binomial, in, {}, [&, in = in, writer = writer](pid_t pid) {
        put(writer, "0 0");
        // The program takes "0 0", then waits for what ends n. Only the queue
        // tells when it has taken them, and no event marks its emptying: the
        // test looks again and again, yielding between looks.
        for (int queued = 1; queued > 0 && !ended(pid); (void)sched_yield())
          ASSERT_EQ(ioctl(in, FIONREAD, &queued), 0);
        EXPECT_TRUE(until_sleeping(pid));
        put(writer, "\n");
      });
  expect_said(t, "1\n");
  for (const int fd : {in, writer})
    close(fd);
}

// A read interrupted by a stop and a continue is made again. On a stream
// socket with SO_RCVTIMEO set, a blocking read fails so with EINTR; its
// peeks set to move, the socket is read a byte at a time.
TEST(interrupted_read, is_made_again) {
  if (!peeks_can_move())
    GTEST_SKIP() << unmoved;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  const int from = 0;
  const timeval minute{60, 0};
  ASSERT_EQ(setsockopt(fds[0], SOL_SOCKET, SO_PEEK_OFF, &from, sizeof from), 0);
  ASSERT_EQ(setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &minute, sizeof minute),
            0);
  const transcript t = run_on(binomial, fds[0], {}, [&](pid_t pid) {
    EXPECT_TRUE(until_sleeping(pid));
    siginfo_t info{};
    EXPECT_EQ(kill(pid, SIGSTOP), 0);
    EXPECT_EQ(waitid(P_PID, id_t(pid), &info, WSTOPPED), 0);
    EXPECT_EQ(kill(pid, SIGCONT), 0);
    EXPECT_EQ(waitid(P_PID, id_t(pid), &info, WCONTINUED), 0);
    put(fds[1], "2 3\n");
  });
  expect_said(t, "10\n");
  for (const int fd : {fds[0], fds[1]})
    close(fd);
}

// A UDP socket connected to a port where no one listens, holding the
// error that its datagram met.
int refused_datagrams() {
  // A port that was just free.
  const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in at = bound(probe);
  close(probe);
  const int fd = connected(SOCK_DGRAM, at);
  put(fd, "2 3\n");
  pollfd p{fd, 0, 0};
  check(poll(&p, 1, 60000) == 1 && (p.revents & POLLERR) != 0,
        "have a datagram refused");
  return fd;
}

// A descriptor that fails as it is looked at is a read error, not the end
// of the input: the writing end of a pipe, which tee(2) cannot read; a
// connection that its peer has reset; and datagrams refused.
TEST(read_error, where_stdin_is_looked_at) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const auto [in, writer] = connection();
  const linger now{1, 0};
  ASSERT_EQ(setsockopt(writer, SOL_SOCKET, SO_LINGER, &now, sizeof now), 0);
  close(writer);
  const int refused = refused_datagrams();
  const std::pair<int, std::string> cases[] = {
      {fds[1], read_error(EBADF)},
      {in, read_error(ECONNRESET)},
      {refused, read_error(ECONNREFUSED)},
  };
  for (const auto &[fd, line] : cases)
    expect_line(binomial, fd, line, line);
  for (const int fd : {fds[0], fds[1], in, refused})
    close(fd);
}

// The reading end of a pipe whose writing end, blocking, holds as much as
// it takes; the writing end in full.
int full_pipe(int &full) {
  int fds[2];
  check(pipe2(fds, O_CLOEXEC) == 0, "make a pipe");
  nonblocking(fds[1]);
  for (char byte = '.'; write(fds[1], &byte, 1) == 1;) {
  }
  const int flags = fcntl(fds[1], F_GETFL);
  check(flags >= 0 && fcntl(fds[1], F_SETFL, flags & ~O_NONBLOCK) == 0,
        "make a descriptor blocking");
  full = fds[1];
  return fds[0];
}

// A file that cannot be set back after its block was read would lose what
// follows the question to the next reader: that is a read error, never a
// count, whatever the question said.
TEST(set_back_denied, is_a_read_error) {
  const setup denied{.denied_back = {SYS_lseek}, .denied_with = EPERM};
  if (const std::string why = unsupported(denied); !why.empty())
    GTEST_SKIP() << why;
  const std::string error = read_error(EPERM);
  for (const auto &[in, line] :
       {std::pair{"2 3\n4 5\n", error}, std::pair{"x 3\n", error},
        // Nothing to give back: the question ends
        // with the file.
        std::pair{"2 3", std::string("10\n")}}) {
    const stream s = stream_holding(stream_kind::file, in);
    expect_line(binomial, s.in, line, in, denied);
    close(s.in);
  }
}

// A program killed while it waits to write, on a full pipe, has already
// left a shared stdin file just after its question, whether it was
// writing the count or a diagnostic.
TEST(killed_while_writing, leaves_a_shared_file_just_after_the_question) {
  const std::pair<std::string, std::string> cases[] = {
      {"2 3\n4 5\n", "\n4 5\n"},   // killed writing the count
      {"x 3\n4 5\n", " 3\n4 5\n"}, // killed writing the diagnostic
  };
  for (const std::string *exe : {&binomial, &recursive}) {
    for (const auto &[in, rest] : cases) {
      const stream s = stream_holding(stream_kind::file, in);
      int full = -1;
      const int reader = full_pipe(full);
      const pid_t pid = start(*exe, {s.in, full, full});
      close(full);
      // Asleep in its write: stdin, whose offset the test shares, has been
      // read, and the program sleeps nowhere after that but in the write. A
      // sleep before the read, as a preloaded library may take one while
      // the program starts, is not it. No event marks an offset moving
      // or a process going to sleep: the test looks again and again,
      // yielding between looks.
      while (lseek(s.in, 0, SEEK_CUR) == 0 || !sleeping(pid)) {
        ASSERT_FALSE(ended(pid)) << in;
        (void)sched_yield();
      }
      ASSERT_EQ(kill(pid, SIGTERM), 0);
      EXPECT_EQ(wait_for(pid), 128 + SIGTERM) << in;
      EXPECT_EQ(read_all(s.in), rest) << in;
      close(reader);
      close(s.in);
    }
  }
}

// A limit on the size of the files a program writes that leaves no room
// for the line in a stdout or stderr file: nothing is written there, the
// program says so where it can, and is not ended by SIGXFSZ. A file opened
// to append is held to its size; room for the whole line is room enough.
TEST(file_size_limit, line_written_whole_or_not_at_all) {
  const std::string too_large = write_error(EFBIG);
  const struct {
    const char *name;
    std::string in;
    bool to_stderr; // the file is stderr, else stdout
    bool append;
    std::string held; // what the file holds before
    long limit;
    std::string file, other; // what the file and the other stream get
    long status;
  } cases[] = {
      {"count", "2 3", false, false, "", 2, "", too_large, 1},
      {"count_that_fits", "2 3", false, false, "", 3, "10\n", "", 0},
      {"appended", "2 3", false, true, "abcd", 6, "abcd", too_large, 1},
      {"appended_that_fits", "2 3", false, true, "abcd", 7, "abcd10\n", "", 0},
      {"diagnostic", "x", true, false, "", 10, "", "", 2},
  };
  for (const auto &c : cases) {
    const stream s = stream_holding(stream_kind::pipe, c.in);
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    put(fileno(f), c.held);
    if (c.append) {
      const int flags = fcntl(fileno(f), F_GETFL);
      ASSERT_EQ(fcntl(fileno(f), F_SETFL, flags | O_APPEND), 0);
      ASSERT_EQ(lseek(fileno(f), 0, SEEK_SET), 0); // the offset says nothing
    }
    int other[2];
    ASSERT_EQ(pipe2(other, O_CLOEXEC), 0);
    const pid_t pid = start(binomial,
                            {s.in, c.to_stderr ? other[1] : fileno(f),
                             c.to_stderr ? fileno(f) : other[1]},
                            {.file_size = c.limit});
    close(other[1]);
    EXPECT_EQ(wait_for(pid), c.status) << c.name;
    EXPECT_EQ(read_all(other[0]), c.other) << c.name;
    ASSERT_EQ(lseek(fileno(f), 0, SEEK_SET), 0);
    EXPECT_EQ(read_all(fileno(f)), c.file) << c.name;
    (void)std::fclose(f);
    close(other[0]);
    close(s.in);
  }
}

// A write that takes only part of the line is continued with the rest:
// here the limit on file size takes two bytes of "10\n", and the write of
// the third fails. The program cannot see the limit coming, for fstat is
// denied it.
TEST(short_write, is_continued_with_the_rest) {
  const setup how{.file_size = 2,
                  .xfsz_ignored = true,
                  .denied = stat_calls,
                  .denied_with = EPERM};
  if (const std::string why = unsupported(how); !why.empty())
    GTEST_SKIP() << why;
  const stream s = stream_holding(stream_kind::pipe, "2 3");
  std::FILE *sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  const pid_t pid = start(binomial, {s.in, fileno(sink), err[1]}, how);
  close(err[1]);
  EXPECT_EQ(wait_for(pid), 1);
  EXPECT_EQ(read_all(err[0]), write_error(EFBIG));
  check(lseek(fileno(sink), 0, SEEK_SET) == 0, "rewind a file");
  EXPECT_EQ(read_all(fileno(sink)), "10");
  (void)std::fclose(sink);
  close(err[0]);
  close(s.in);
}

// A terminal that hangs up in the middle of a number is a read error, not
// the end of the input, and no count is written.
TEST(terminal, hanging_up_within_a_number_is_a_read_error) {
  const terminal tty = open_terminal();
  if (tty.in < 0)
    GTEST_SKIP() << tty.why;
  // Raw, so that each byte reaches the program as it is typed.
  termios raw{};
  ASSERT_EQ(tcgetattr(tty.in, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(tty.in, TCSANOW, &raw), 0);
  const transcript t = run_on(binomial, tty.in, {}, [&](pid_t pid) {
    put(tty.other, "12");
    // Once the program has taken both digits, it waits for more; then the
    // terminal goes. No event marks the queue's emptying: the test looks
    // again and again, yielding between looks.
    for (int queued = 1; queued > 0 && !ended(pid); (void)sched_yield())
      ASSERT_EQ(ioctl(tty.in, FIONREAD, &queued), 0);
    EXPECT_TRUE(until_sleeping(pid));
    close(tty.other);
  });
  expect_said(t, read_error(EIO));
  close(tty.in);
}

// A non-blocking stdin that is empty when the program starts is waited on,
// as a blocking one is, whatever kind it is.
class nonblocking_stdin : public testing::TestWithParam<stream_kind> {};

TEST_P(nonblocking_stdin, waits_for_the_question) {
  if (GetParam() == stream_kind::peeking_socket && !peeks_can_move())
    GTEST_SKIP() << unmoved;
  int fds[2];
  int in = -1;
  int writer = -1;
  switch (GetParam()) {
  case stream_kind::socket:
  case stream_kind::peeking_socket: {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    in = fds[0];
    writer = fds[1];
    const int from = 0;
    if (GetParam() == stream_kind::peeking_socket) {
      ASSERT_EQ(setsockopt(in, SOL_SOCKET, SO_PEEK_OFF, &from, sizeof from), 0);
    }
    break;
  }
  case stream_kind::terminal: {
    const terminal tty = open_terminal();
    if (tty.in < 0)
      GTEST_SKIP() << tty.why;
    in = tty.in;
    writer = tty.other;
    break;
  }
  default:
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    in = fds[0];
    writer = fds[1];
    break;
  }
  ASSERT_GE(in, 0);
  nonblocking(in);
  const transcript t = run_on(binomial, in, {}, [&](pid_t pid) {
    EXPECT_TRUE(until_sleeping(pid));
    put(writer, "2 3\n4 5\n");
  });
  expect_said(t, "10\n");
  const bool bytewise = GetParam() == stream_kind::terminal ||
                        GetParam() == stream_kind::peeking_socket;
  const std::string rest = bytewise ? "4 5\n" : "\n4 5\n";
  EXPECT_EQ(read_all(in, rest.size()), rest);
  for (const int fd : {in, writer})
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(kinds, nonblocking_stdin,
                         testing::Values(stream_kind::pipe, stream_kind::socket,
                                         stream_kind::terminal,
                                         stream_kind::peeking_socket),
                         [](const auto &info) {
                           return kind_name(info.param);
                         });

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
    const stream s = stream_holding(stream_kind::pipe, c.in);
    const pid_t pid = start(binomial, {s.in, c.to_stderr ? null : fds[1],
                                       c.to_stderr ? fds[1] : null});
    close(fds[1]);
    ASSERT_TRUE(until_sleeping(pid));
    const std::string all = read_all(fds[0]);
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
    const stream s = stream_holding(stream_kind::pipe, in);
    const pid_t pid = start(binomial, {s.in, fds[1], fds[1]});
    close(fds[1]);
    EXPECT_EQ(wait_for(pid), status_for(line)) << line;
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
    pids.push_back(start(exe, {fds[0], fileno(shared), fileno(shared)}));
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
  std::istringstream text(read_all(fileno(shared)));
  (void)std::fclose(shared);
  std::map<std::string, int> found;
  for (std::string line; std::getline(text, line);)
    ++found[line];
  EXPECT_EQ(found, expected);
}

} // namespace

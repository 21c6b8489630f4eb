// SPDX-License-Identifier: MIT
// Both programs on the handles that Windows hands a child beyond a file
// and an anonymous pipe: named pipes, read as bytes or as messages, whose
// server closes or disconnects; files opened for overlapped I/O or
// without the system's cache; stream and datagram sockets, waiting or in
// the no-wait mode; a mailslot, and reads that could lose part of a unit;
// a stdin that cannot be read; a stdout and stderr opened for overlapped
// I/O; and a stdout in the no-wait mode that is full, and one opened
// without buffering.
//
// Winsock's header comes before windows.h, which process_windows.h
// includes.
#include <winsock2.h>

#include "console_io.h"
#include "process_windows.h"
#include "reasons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <io.h>
#include <windows.h>
#include <winternl.h>

namespace {

const std::string binomial = BINOMIAL_PATHS;
const std::string recursive = RECURSIVE_PATHS;

SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

// One ReadFile of at most size bytes from h at offset at, waited for where
// h was opened for overlapped I/O; false at the end or on an error, with
// the bytes of a message longer than size kept in got.
bool read_once(HANDLE h, bool overlapped, std::string &got, DWORD size,
               LONGLONG at = 0) {
  std::string buf(size, '\0');
  DWORD n = 0;
  OVERLAPPED o{};
  o.Offset = DWORD(at);
  o.OffsetHigh = DWORD(at >> 32);
  bool ok = false;
  if (!overlapped) {
    ok = ReadFile(h, buf.data(), size, &n, nullptr) ||
         GetLastError() == ERROR_MORE_DATA;
  } else {
    const BOOL done = ReadFile(h, buf.data(), size, nullptr, &o);
    const DWORD e = done ? 0 : GetLastError();
    ok = (done || e == ERROR_IO_PENDING || e == ERROR_MORE_DATA) &&
         (GetOverlappedResult(h, &o, &n, TRUE) ||
          GetLastError() == ERROR_MORE_DATA);
  }
  got.assign(buf.data(), n);
  return ok;
}

// What a pipe's end and a program's stdin are made of.
struct shape {
  bool messages;      // a message pipe; else a byte pipe
  bool message_reads; // the programs' end reads a message at a time, as
                      // its owner may set; else bytes, as a client starts
};

const shape messages{true, true};
const shape messages_read_as_bytes{true, false};
const shape bytes{false, false};

// How the server ends the input after the last write.
enum class ending {
  close,      // closes its end: what the pipe holds stays readable
  disconnect, // disconnects, once the pipe is empty: nothing stays
};

// A named pipe whose server end this test writes and whose client end the
// programs read, as a parent that hands its child a named pipe does.
class named_pipe {
public:
  named_pipe(shape s, bool overlapped) : overlapped_(overlapped) {
    static std::atomic<int> made{0};
    const std::string name = R"(\\.\pipe\lattice-paths-)" +
                             std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(made++);
    const DWORD type =
        s.messages ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE : PIPE_TYPE_BYTE;
    // Room for every input here, so that a write never waits for a reader.
    server_ = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, type, 1,
                               1 << 20, 1 << 20, 0, nullptr);
    check(server_ != INVALID_HANDLE_VALUE, "make a named pipe");
    client_ = CreateFileA(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0,
                          &inheritable, OPEN_EXISTING,
                          overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    check(client_ != INVALID_HANDLE_VALUE, "open a named pipe");
    DWORD mode = PIPE_READMODE_MESSAGE;
    check(!s.message_reads ||
              SetNamedPipeHandleState(client_, &mode, nullptr, nullptr),
          "read a pipe a message at a time");
  }
  named_pipe(const named_pipe &) = delete;
  named_pipe &operator=(const named_pipe &) = delete;
  ~named_pipe() {
    end(ending::close);
    CloseHandle(client_);
  }

  [[nodiscard]] HANDLE client() const { return client_; }

  // Writes each of messages, one write each.
  void write(const std::vector<std::string> &messages) const {
    for (const std::string &m : messages) {
      DWORD wrote = 0;
      check(WriteFile(server_, m.data(), DWORD(m.size()), &wrote, nullptr) &&
                wrote == m.size(),
            "write to a named pipe");
    }
  }

  // Waits until the programs' end holds no byte, or process has ended:
  // a pipe tells no one when it is read, so it is looked at again and
  // again, giving way to the program each time.
  void until_empty(HANDLE process) const {
    DWORD ready = 1;
    while (PeekNamedPipe(client_, nullptr, 0, nullptr, &ready, nullptr) &&
           ready > 0 && !ended(process))
      (void)SwitchToThread();
  }

  void end(ending how) {
    if (server_ == INVALID_HANDLE_VALUE)
      return;
    if (how == ending::disconnect)
      (void)DisconnectNamedPipe(server_);
    CloseHandle(server_);
    server_ = INVALID_HANDLE_VALUE;
  }

  // What each read of the programs' end gives until it fails: a message
  // each, where it reads messages.
  [[nodiscard]] std::vector<std::string> rest() const {
    std::vector<std::string> reads;
    for (std::string got; read_once(client_, overlapped_, got, 1 << 17);)
      reads.push_back(got);
    return reads;
  }

private:
  bool overlapped_;
  HANDLE server_ = INVALID_HANDLE_VALUE;
  HANDLE client_ = INVALID_HANDLE_VALUE;
};

struct turn {
  const std::string &exe;
  std::string out;
  std::string err;
  int status;
};

std::string joined(const std::vector<std::string> &parts) {
  std::string all;
  for (const std::string &p : parts)
    all += p;
  return all;
}

struct pipe_case {
  const char *name;
  shape how;
  ending end;
  // What the server writes: the first round before the first program
  // starts, each later one once that program has emptied the pipe and
  // waits for more.
  std::vector<std::vector<std::string>> rounds;
  std::vector<turn> each;
  // What the pipe holds after the last program: each read, where it is
  // read a message at a time; else only their bytes count.
  std::vector<std::string> rest;
};

const std::string blanks(70000, ' '); // more than one look shows

const pipe_case pipe_cases[] = {
    // A short read of a message leaves the rest of it in the pipe, so the
    // question is taken exactly, as far as it goes.
    {"question_inside_one_message",
     messages,
     ending::close,
     {{"2 3\n4 5\n"}},
     {{binomial, "10\n", "", 0}, {recursive, "126\n", "", 0}},
     {"\n"}},
    {"question_across_messages",
     messages,
     ending::close,
     {{"2 ", "3", "\n4", " 5\n"}},
     {{binomial, "10\n", "", 0}, {binomial, "126\n", "", 0}},
     {"\n"}},
    {"refusal_takes_what_it_quotes",
     messages,
     ending::close,
     {{"x 3\n4 5\n"}},
     {{binomial, "", "binomial_paths: m is not a decimal integer: \"x\"\n", 2},
      {binomial, "35\n", "", 0}},
     {" 5\n"}},
    {"message_longer_than_a_look",
     messages,
     ending::close,
     {{blanks + "2 3\n4 5"}},
     {{binomial, "10\n", "", 0}, {binomial, "126\n", "", 0}},
     {}},
    {"writer_pauses_between_messages",
     messages,
     ending::close,
     {{"2 "}, {"3"}, {"\n4 5\n"}},
     {{binomial, "10\n", "", 0}, {binomial, "126\n", "", 0}},
     {"\n"}},
    // An empty message ends the input and stays for the next reader.
    {"empty_message_ends_the_input",
     messages,
     ending::close,
     {{"2 3", "", "4 5"}},
     {{binomial, "10\n", "", 0},
      {binomial, "", "binomial_paths: the input ends before m\n", 2}},
     {"", "4 5"}},
    {"empty_message_before_n",
     messages,
     ending::close,
     {{"2", "", "3"}},
     {{binomial, "", "binomial_paths: the input ends before n\n", 2},
      {recursive, "", "recursive_paths: the input ends before m\n", 2}},
     {"", "3"}},
    {"empty_message_last",
     messages,
     ending::close,
     {{"2 3", ""}},
     {{binomial, "10\n", "", 0},
      {binomial, "", "binomial_paths: the input ends before m\n", 2}},
     {""}},
    {"empty_message_read_as_bytes",
     messages_read_as_bytes,
     ending::close,
     {{"2 3", "", "4 5"}},
     {{binomial, "10\n", "", 0},
      {binomial, "", "binomial_paths: the input ends before m\n", 2}},
     {"4 5"}},
    {"messages_read_as_bytes",
     messages_read_as_bytes,
     ending::close,
     {{"2 ", "3", "\n4 5\n"}},
     {{binomial, "10\n", "", 0}, {binomial, "126\n", "", 0}},
     {"\n"}},
    // A server that disconnects once the question is read ends the input
    // there, for the program waiting on it and for the next.
    {"disconnected_after_the_question",
     bytes,
     ending::disconnect,
     {{"2 3"}},
     {{binomial, "10\n", "", 0},
      {binomial, "", "binomial_paths: the input ends before m\n", 2}},
     {}},
    {"disconnected_before_n",
     bytes,
     ending::disconnect,
     {{"2"}},
     {{binomial, "", "binomial_paths: the input ends before n\n", 2},
      {binomial, "", "binomial_paths: the input ends before m\n", 2}},
     {}},
    {"writer_pauses_then_disconnects",
     bytes,
     ending::disconnect,
     {{"2"}, {" 3"}},
     {{recursive, "10\n", "", 0},
      {recursive, "", "recursive_paths: the input ends before m\n", 2}},
     {}},
    {"disconnected_after_messages",
     messages,
     ending::disconnect,
     {{"2 ", "3"}},
     {{binomial, "10\n", "", 0},
      {binomial, "", "binomial_paths: the input ends before m\n", 2}},
     {}},
    {"byte_pipe_writer_pauses",
     bytes,
     ending::close,
     {{"2 "}, {"3\n4 5"}},
     {{binomial, "10\n", "", 0}, {binomial, "126\n", "", 0}},
     {}},
};

void PrintTo(const pipe_case &c, std::ostream *os) { *os << c.name; }

class named_pipes : public testing::TestWithParam<std::tuple<bool, pipe_case>> {
};

TEST_P(named_pipes, each_takes_its_own_question) {
  const bool overlapped = std::get<0>(GetParam());
  const pipe_case &c = std::get<1>(GetParam());
  named_pipe pipe(c.how, overlapped);
  pipe.write(c.rounds.front());
  if (c.rounds.size() == 1 && c.end == ending::close)
    pipe.end(ending::close);
  std::vector<transcript> o;
  for (const turn &t : c.each) {
    std::function<void(HANDLE)> meanwhile;
    if (o.empty())
      meanwhile = [&pipe, &c](HANDLE process) {
        for (std::size_t i = 1; i < c.rounds.size(); ++i) {
          pipe.until_empty(process);
          pipe.write(c.rounds[i]);
        }
        if (c.end == ending::disconnect)
          pipe.until_empty(process);
        pipe.end(c.end);
      };
    o.push_back(run_on_handles(t.exe, {}, pipe.client(), INVALID_HANDLE_VALUE,
                               meanwhile));
  }
  for (std::size_t i = 0; i < o.size(); ++i) {
    EXPECT_EQ(o[i].out, text_mode(c.each[i].out)) << i;
    EXPECT_EQ(o[i].err, text_mode(c.each[i].err)) << i;
    EXPECT_EQ(o[i].status, c.each[i].status) << i;
  }
  if (c.how.message_reads)
    EXPECT_EQ(pipe.rest(), c.rest);
  else
    EXPECT_EQ(joined(pipe.rest()), joined(c.rest));
}

INSTANTIATE_TEST_SUITE_P(
    turns, named_pipes,
    testing::Combine(testing::Bool(), testing::ValuesIn(pipe_cases)),
    [](const auto &info) {
      return std::string(std::get<0>(info.param) ? "overlapped_" : "") +
             std::get<1>(info.param).name;
    });

// A temporary file that holds in, deleted when it closes, and a handle to
// it for the programs, opened with the flags given, whose file position
// they share. The test writes and reads back through a plain handle of
// its own, so that neither needs to be aligned to the disk's sectors as a
// handle opened with FILE_FLAG_NO_BUFFERING must be.
class opened_file {
public:
  opened_file(const std::string &in, DWORD flags) {
    char dir[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    check(GetTempPathA(sizeof dir, dir) != 0 &&
              GetTempFileNameA(dir, "lp", 0, name) != 0,
          "name a temporary file");
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    h_ = CreateFileA(
        name, GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    check(h_ != INVALID_HANDLE_VALUE, "make a temporary file");
    DWORD wrote = 0;
    check(WriteFile(h_, in.data(), DWORD(in.size()), &wrote, nullptr) &&
              wrote == in.size(),
          "write the input");
    // Readable and writable, so that it serves as a stdout too.
    program_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, share,
                           &inheritable, OPEN_EXISTING, flags, nullptr);
    check(program_ != INVALID_HANDLE_VALUE, "open the input for a program");
  }
  opened_file(const opened_file &) = delete;
  opened_file &operator=(const opened_file &) = delete;
  ~opened_file() {
    CloseHandle(program_);
    CloseHandle(h_);
  }

  [[nodiscard]] HANDLE program() const { return program_; }

  // What the file holds from the programs' file position on.
  [[nodiscard]] std::string rest() const {
    LARGE_INTEGER at{};
    check(SetFilePointerEx(program_, at, &at, FILE_CURRENT),
          "tell the position");
    std::string all;
    return from(at.QuadPart);
  }

  // What the file holds from at on.
  [[nodiscard]] std::string from(LONGLONG at) const {
    std::string all;
    for (std::string got; read_once(h_, true, got, 4096, at) && !got.empty();
         at += LONGLONG(got.size()))
      all += got;
    return all;
  }

  // The programs' file position, set.
  void seek(LONGLONG to) const {
    LARGE_INTEGER at{};
    at.QuadPart = to;
    check(SetFilePointerEx(program_, at, nullptr, FILE_BEGIN),
          "set the position");
  }

private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
  HANDLE program_ = INVALID_HANDLE_VALUE;
};

struct file_case {
  const char *name;
  std::string in;
  std::vector<turn> each;
  std::string rest;
};

const file_case file_cases[] = {
    {"lf",
     "2 3\n4 5\n",
     {{binomial, "10\n", "", 0}, {recursive, "126\n", "", 0}},
     "\n"},
    {"after_a_refusal",
     "x 3\n4 5\n",
     {{binomial, "", "binomial_paths: m is not a decimal integer: \"x\"\n", 2},
      {binomial, "35\n", "", 0}},
     " 5\n"},
    {"blanks_across_blocks",
     blanks + "2 3\r\n4 5\r\n",
     {{binomial, "10\n", "", 0}, {binomial, "126\n", "", 0}},
     "\r\n"},
    {"ctrl_z",
     "2 \x1a 3",
     {{binomial, "", "binomial_paths: the input ends before n\n", 2},
      {binomial, "", "binomial_paths: the input ends before m\n", 2}},
     "\x1a 3"},
};

void PrintTo(const file_case &c, std::ostream *os) { *os << c.name; }

// How the programs' handle to a file is opened: for overlapped I/O, whose
// reads do not move the file position; without the system's cache
// (FILE_FLAG_NO_BUFFERING), whose reads must be aligned to the disk's
// sectors in memory, offset and size, which wine does not enforce; both.
struct file_flags {
  const char *name;
  DWORD flags;
};

void PrintTo(const file_flags &f, std::ostream *os) { *os << f.name; }

const file_flags opened_as[] = {
    {"overlapped", FILE_FLAG_OVERLAPPED},
    {"unbuffered", FILE_FLAG_NO_BUFFERING},
    {"overlapped_unbuffered", FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING},
};

class disk_files
    : public testing::TestWithParam<std::tuple<file_flags, file_case>> {};

// Each program reads the file at the position the last one left, and
// leaves it just after its question.
TEST_P(disk_files, each_takes_its_own_question) {
  const file_case &c = std::get<1>(GetParam());
  const opened_file f(c.in, std::get<0>(GetParam()).flags);
  for (const turn &t : c.each) {
    const transcript o = run_on_handles(t.exe, {}, f.program());
    EXPECT_EQ(o.out, text_mode(t.out));
    EXPECT_EQ(o.err, text_mode(t.err));
    EXPECT_EQ(o.status, t.status);
  }
  EXPECT_EQ(f.rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(turns, disk_files,
                         testing::Combine(testing::ValuesIn(opened_as),
                                          testing::ValuesIn(file_cases)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) +
                                  "_" + std::get<1>(info.param).name;
                         });

// The server end of a named pipe that this test reads, and the client end,
// opened for overlapped I/O, that the programs write, as a parent that
// hands its child such a pipe for its output does.
class overlapped_outlet {
public:
  overlapped_outlet() {
    static std::atomic<int> made{0};
    const std::string name = R"(\\.\pipe\lattice-paths-out-)" +
                             std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(made++);
    server_ = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND,
                               PIPE_TYPE_BYTE, 1, 1 << 16, 1 << 16, 0, nullptr);
    check(server_ != INVALID_HANDLE_VALUE, "make a named pipe");
    client_ =
        CreateFileA(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0,
                    &inheritable, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    check(client_ != INVALID_HANDLE_VALUE, "open a named pipe");
  }
  overlapped_outlet(const overlapped_outlet &) = delete;
  overlapped_outlet &operator=(const overlapped_outlet &) = delete;
  ~overlapped_outlet() {
    CloseHandle(server_);
    if (client_ != INVALID_HANDLE_VALUE)
      CloseHandle(client_);
  }

  [[nodiscard]] HANDLE client() const { return client_; }

  // All that the programs wrote, once this test's client end is closed
  // and theirs have gone.
  std::string drain() {
    CloseHandle(client_);
    client_ = INVALID_HANDLE_VALUE;
    std::string all;
    for (std::string got; read_once(server_, false, got, 4096);)
      all += got;
    return all;
  }

private:
  HANDLE server_ = INVALID_HANDLE_VALUE;
  HANDLE client_ = INVALID_HANDLE_VALUE;
};

// A stdout or stderr opened for overlapped I/O takes no write without an
// OVERLAPPED structure: the count and the diagnostic are written through
// one and waited for, to a disk file at its file position, which then
// lies past the line for the next program, and to a pipe.
TEST(overlapped_output, line_written_at_the_position_and_waited_for) {
  const struct {
    const char *name;
    const std::string &exe;
    std::string in;
    std::string line;
    int status;
    bool to_stderr;
  } cases[] = {
      {"count", binomial, "2 3", "10\r\n", 0, false},
      {"count_recursive", recursive, "4 5", "126\r\n", 0, false},
      {"diagnostic", binomial, "x",
       "binomial_paths: m is not a decimal integer: \"x\"\r\n", 2, true},
      {"beyond", recursive, "17 17",
       "recursive_paths: the count is larger than 2147483647\r\n", 1, true},
  };
  for (const auto &c : cases) {
    // A disk file holding "abc" and a byte past the position, which the
    // line goes over; then a second program's line goes after it.
    const opened_file f("abcd", FILE_FLAG_OVERLAPPED);
    f.seek(3);
    for (int run = 0; run < 2; ++run) {
      const opened_file in(c.in, FILE_FLAG_OVERLAPPED);
      const transcript o =
          run_on_handles(c.exe, {}, in.program(),
                         c.to_stderr ? INVALID_HANDLE_VALUE : f.program(), {},
                         c.to_stderr ? f.program() : INVALID_HANDLE_VALUE);
      EXPECT_EQ(o.out, "") << c.name;
      EXPECT_EQ(o.err, "") << c.name;
      EXPECT_EQ(o.status, c.status) << c.name;
    }
    EXPECT_EQ(f.from(0), "abc" + c.line + c.line) << c.name;
    EXPECT_EQ(f.rest(), "") << c.name;

    overlapped_outlet pipe;
    const opened_file in(c.in, FILE_FLAG_OVERLAPPED);
    const transcript o =
        run_on_handles(c.exe, {}, in.program(),
                       c.to_stderr ? INVALID_HANDLE_VALUE : pipe.client(), {},
                       c.to_stderr ? pipe.client() : INVALID_HANDLE_VALUE);
    EXPECT_EQ(o.status, c.status) << c.name;
    EXPECT_EQ(pipe.drain(), c.line) << c.name;
  }
}

// A disk file opened without buffering takes whole sectors alone, at
// offsets of whole sectors, from memory so aligned: no line is, and the
// count is refused unwritten, with the system's reason for such a write.
TEST(unbuffered_output, count_refused_unwritten) {
  char dir[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  check(GetTempPathA(sizeof dir, dir) != 0 &&
            GetTempFileNameA(dir, "lp", 0, name) != 0,
        "name a temporary file");
  HANDLE f = CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                         CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE |
                             FILE_FLAG_NO_BUFFERING,
                         nullptr);
  check(f != INVALID_HANDLE_VALUE, "make a temporary file");
  FILE_MODE_INFORMATION mode{};
  IO_STATUS_BLOCK io{};
  if (NtQueryInformationFile(f, &io, &mode, sizeof mode, FileModeInformation) <
          0 ||
      (mode.Mode & FILE_NO_INTERMEDIATE_BUFFERING) == 0) {
    CloseHandle(f);
    GTEST_SKIP() << "this system does not keep FILE_FLAG_NO_BUFFERING in a "
                    "handle's file mode";
  }
  const opened_file in("2 3", FILE_FLAG_OVERLAPPED);
  const transcript o = run_on_handles(binomial, {}, in.program(), f);
  const std::string why = console::io::reason(ERROR_INVALID_PARAMETER);
  EXPECT_EQ(o.err, "binomial_paths: write error: " + why + "\r\n");
  EXPECT_EQ(o.status, 1);
  LARGE_INTEGER size{};
  EXPECT_TRUE(GetFileSizeEx(f, &size));
  EXPECT_EQ(size.QuadPart, 0);
  CloseHandle(f);
}

// A stdin that cannot be read is refused with the system's reason, in
// words: those of POSIX where the manual pages name it, else the system's
// own message, never a number.
TEST(unreadable_stdin, refused_with_the_reason_in_words) {
  char dir[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  check(GetTempPathA(sizeof dir, dir) != 0 &&
            GetTempFileNameA(dir, "lp", 0, name) != 0,
        "name a temporary file");
  HANDLE write_only = CreateFileA(
      name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
      CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
      nullptr);
  check(write_only != INVALID_HANDLE_VALUE, "make a temporary file");
  // The server end of a named pipe that no client has opened yet.
  const std::string pipe_name = R"(\\.\pipe\lattice-paths-listening-)" +
                                std::to_string(GetCurrentProcessId());
  HANDLE listening =
      CreateNamedPipeA(pipe_name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE,
                       1, 4096, 4096, 0, &inheritable);
  check(listening != INVALID_HANDLE_VALUE, "make a named pipe");
  const std::string words = console::io::reason(ERROR_PIPE_LISTENING);
  const std::string code = std::to_string(ERROR_PIPE_LISTENING);
  EXPECT_EQ(words.find(code), std::string::npos) << words;
  const std::pair<HANDLE, std::string> cases[] = {
      {write_only, std::strerror(EACCES)},
      {listening, words},
  };
  for (const auto &[in, why] : cases) {
    const transcript o = run_on_handles(binomial, {}, in);
    EXPECT_EQ(o.err, "binomial_paths: read error: " + why + "\r\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 1);
  }
  CloseHandle(write_only);
  CloseHandle(listening);
}

// A connected pair of loopback stream sockets, which Windows makes for
// overlapped I/O: the program's end, inheritable, and the test's.
class socket_pair {
public:
  socket_pair() {
    WSADATA data{};
    check(WSAStartup(MAKEWORD(2, 2), &data) == 0, "start Winsock");
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof at;
    auto *const where = reinterpret_cast<sockaddr *>(&at);
    check(listener != INVALID_SOCKET && bind(listener, where, size) == 0 &&
              listen(listener, 1) == 0 &&
              getsockname(listener, where, &size) == 0,
          "listen on a loopback port");
    ours_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    check(ours_ != INVALID_SOCKET && connect(ours_, where, size) == 0,
          "connect a socket");
    theirs_ = accept(listener, nullptr, nullptr);
    closesocket(listener);
    check(theirs_ != INVALID_SOCKET &&
              SetHandleInformation(program(), HANDLE_FLAG_INHERIT,
                                   HANDLE_FLAG_INHERIT),
          "accept a socket");
  }
  socket_pair(const socket_pair &) = delete;
  socket_pair &operator=(const socket_pair &) = delete;
  ~socket_pair() {
    closesocket(ours_);
    closesocket(theirs_);
    WSACleanup();
  }

  [[nodiscard]] HANDLE program() const {
    return reinterpret_cast<HANDLE>(theirs_); // NOLINT
  }

  void send_all(const std::string &s) const {
    check(send(ours_, s.data(), int(s.size()), 0) == int(s.size()),
          "send to a socket");
  }

  // Waits until the program's end holds no byte, or process has ended;
  // looked at again and again, as a pipe is, since a socket that is read
  // tells no one.
  void until_empty(HANDLE process) const {
    u_long ready = 1;
    while (ioctlsocket(theirs_, FIONREAD, &ready) == 0 && ready > 0 &&
           !ended(process))
      (void)SwitchToThread();
  }

  void shut() const { (void)shutdown(ours_, SD_SEND); }

  // Puts the program's end in the no-wait mode, which the socket, not the
  // handle, keeps: a read of it that finds nothing fails at once.
  void no_wait() const {
    u_long on = 1;
    check(ioctlsocket(theirs_, FIONBIO, &on) == 0, "set the no-wait mode");
  }

  // What the program's end holds, once the writer has shut down.
  [[nodiscard]] std::string rest() const {
    std::string all;
    char buf[4096];
    for (int n = 0; (n = recv(theirs_, buf, sizeof buf, 0)) > 0;)
      all.append(buf, std::size_t(n));
    return all;
  }

private:
  SOCKET ours_ = INVALID_SOCKET;
  SOCKET theirs_ = INVALID_SOCKET;
};

// A stream socket is looked at (recv with MSG_PEEK), and each look is
// waited for: the rest of the question, and the writer's shutdown after
// it, are sent only once the program has taken all before them, so that
// its next look is as a rule already waiting when they come.
TEST(socket_stdin, each_read_waited_for_until_the_writer_shuts_down) {
  const socket_pair pair;
  pair.send_all("2");
  const transcript o =
      run_on_handles(binomial, {}, pair.program(), INVALID_HANDLE_VALUE,
                     [&pair](HANDLE process) {
                       pair.until_empty(process);
                       pair.send_all(" 3");
                       pair.until_empty(process);
                       pair.shut();
                     });
  EXPECT_EQ(o.out, "10\r\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

// A stream socket in the no-wait mode, whose looks fail at once while it is
// empty, is waited on until the writer sends the rest or shuts down. Each
// piece is sent once the program has taken all before it, as a rule while
// its look finds nothing; the shutdown ends n.
TEST(socket_stdin, no_wait_socket_waited_on_while_the_writer_pauses) {
  const socket_pair pair;
  pair.no_wait();
  pair.send_all("2");
  const transcript o =
      run_on_handles(recursive, {}, pair.program(), INVALID_HANDLE_VALUE,
                     [&pair](HANDLE process) {
                       for (const char *next : {" ", "3", "4"}) {
                         pair.until_empty(process);
                         pair.send_all(next);
                       }
                       pair.until_empty(process);
                       pair.shut();
                     });
  EXPECT_EQ(o.out, "630\r\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

// Programs in turn on one stream socket: each takes its own question and
// nothing after it, as only a look can leave the byte that ends it.
TEST(socket_stdin, programs_in_turn_each_take_their_own_question) {
  const socket_pair pair;
  pair.send_all("2 3\n4 5\n");
  pair.shut();
  const transcript first = run_on_handles(binomial, {}, pair.program());
  const transcript second = run_on_handles(recursive, {}, pair.program());
  EXPECT_EQ(first.out, "10\r\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(second.out, "126\r\n");
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(pair.rest(), "\n");
}

// A loopback UDP socket whose datagrams the programs read, inheritable,
// and one that the test sends them from.
class datagrams {
public:
  datagrams() {
    WSADATA data{};
    check(WSAStartup(MAKEWORD(2, 2), &data) == 0, "start Winsock");
    theirs_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    at_.sin_family = AF_INET;
    at_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof at_;
    auto *const where = reinterpret_cast<sockaddr *>(&at_);
    check(theirs_ != INVALID_SOCKET && bind(theirs_, where, size) == 0 &&
              getsockname(theirs_, where, &size) == 0,
          "bind a datagram socket");
    ours_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    check(ours_ != INVALID_SOCKET &&
              SetHandleInformation(program(), HANDLE_FLAG_INHERIT,
                                   HANDLE_FLAG_INHERIT),
          "make a datagram socket");
  }
  datagrams(const datagrams &) = delete;
  datagrams &operator=(const datagrams &) = delete;
  ~datagrams() {
    closesocket(ours_);
    closesocket(theirs_);
    WSACleanup();
  }

  [[nodiscard]] HANDLE program() const {
    return reinterpret_cast<HANDLE>(theirs_); // NOLINT
  }

  void send(const std::vector<std::string> &each) const {
    const auto *const where = reinterpret_cast<const sockaddr *>(&at_);
    for (const std::string &d : each)
      check(sendto(ours_, d.data(), int(d.size()), 0, where, sizeof at_) ==
                int(d.size()),
            "send a datagram");
  }

  // Waits until the program's end holds no datagram, or process has
  // ended, as socket_pair::until_empty does.
  void until_empty(HANDLE process) const {
    u_long ready = 1;
    while (ioctlsocket(theirs_, FIONREAD, &ready) == 0 && ready > 0 &&
           !ended(process))
      (void)SwitchToThread();
  }

  void no_wait() const {
    u_long on = 1;
    check(ioctlsocket(theirs_, FIONBIO, &on) == 0, "set the no-wait mode");
  }

  // The datagrams that the program's end still holds, taken.
  [[nodiscard]] std::vector<std::string> rest() const {
    u_long no_wait = 1;
    check(ioctlsocket(theirs_, FIONBIO, &no_wait) == 0, "stop waiting");
    std::vector<std::string> all;
    std::string buf(1 << 16, '\0');
    for (int n = 0; (n = recv(theirs_, buf.data(), int(buf.size()), 0)) >= 0;)
      all.emplace_back(buf.data(), std::size_t(n));
    return all;
  }

private:
  SOCKET ours_ = INVALID_SOCKET;
  SOCKET theirs_ = INVALID_SOCKET;
  sockaddr_in at_{};
};

struct datagram_case {
  const char *name;
  std::vector<std::string> sent; // before the first program starts
  std::vector<turn> each;
  std::vector<std::string> rest;
};

const datagram_case datagram_cases[] = {
    // Read a byte at a time, each datagram would lose all but its first
    // byte, and the second datagram would add to m: 20 by 7.
    {"question_across_datagrams",
     {"2 3\n", "0", " ", "7", "\n"},
     {{binomial, "10\n", "", 0}, {recursive, "1\n", "", 0}},
     {"\n"}},
    // The one datagram is the whole question: nothing more is waited for.
    {"one_datagram", {"2 3\n"}, {{binomial, "10\n", "", 0}}, {}},
    // A datagram is taken whole: the rest of the one in which the question
    // ends is lost to the next program.
    {"rest_of_a_datagram_lost",
     {"2 3\n4 5\n", ""},
     {{binomial, "10\n", "", 0},
      {binomial, "", "binomial_paths: the input ends before m\n", 2}},
     {""}},
    // A datagram that only shows where n ends is left whole.
    {"datagram_that_ends_n_left",
     {"2 3", "\n4 5\n"},
     {{binomial, "10\n", "", 0}, {recursive, "126\n", "", 0}},
     {}},
    // An empty datagram ends the input, and stays for the next reader.
    {"empty_datagram_ends_the_input",
     {"2 3", "", "4 5"},
     {{binomial, "10\n", "", 0},
      {recursive, "", "recursive_paths: the input ends before m\n", 2}},
     {"", "4 5"}},
    {"after_a_refusal",
     {"x 3\n", "4 5\n"},
     {{binomial, "", "binomial_paths: m is not a decimal integer: \"x\"\n", 2},
      {binomial, "126\n", "", 0}},
     {}},
};

void PrintTo(const datagram_case &c, std::ostream *os) { *os << c.name; }

class datagram_stdin : public testing::TestWithParam<datagram_case> {};

// A datagram socket is read a datagram at a time, each looked at whole
// first: the line is exact, or the input ends, and no program waits for
// the rest of a datagram that it has read.
TEST_P(datagram_stdin, each_takes_its_own_question) {
  const datagram_case &c = GetParam();
  const datagrams d;
  d.send(c.sent);
  for (const turn &t : c.each) {
    const transcript o = run_on_handles(t.exe, {}, d.program());
    EXPECT_EQ(o.out, text_mode(t.out));
    EXPECT_EQ(o.err, text_mode(t.err));
    EXPECT_EQ(o.status, t.status);
  }
  EXPECT_EQ(d.rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(turns, datagram_stdin,
                         testing::ValuesIn(datagram_cases),
                         [](const auto &info) { return info.param.name; });

// A reader over a handle that open found to be neither a socket nor a pipe
// that can be looked at, read as read reads it then.
class watched_reader {
public:
  watched_reader(HANDLE h, DWORD watch) {
    HANDLE copy = INVALID_HANDLE_VALUE;
    check(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0,
                          FALSE, DUPLICATE_SAME_ACCESS),
          "copy a handle");
    r_.in = _open_osfhandle(reinterpret_cast<intptr_t>(copy), 0);
    check(r_.in >= 0, "give a handle a descriptor");
    r_.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    r_.overlapped = true;
    r_.watch = int(watch);
  }
  watched_reader(const watched_reader &) = delete;
  watched_reader &operator=(const watched_reader &) = delete;
  ~watched_reader() {
    CloseHandle(r_.event);
    _close(r_.in);
  }

  // One read of a byte, and the reason where it failed.
  std::pair<long, std::string> read() {
    char c = 0;
    const long got = console::io::read(r_, {&c, 1});
    return {got, got < 0 ? console::io::last_error() : ""};
  }

private:
  console::io::reader r_;
};

class paused_datagrams : public testing::TestWithParam<bool> {};

// Each datagram after the first is sent once the program has taken all
// before it and waits for the next, on a socket that waits or, in the
// no-wait mode, fails at once while it is empty: the empty datagram last
// ends the input and stays.
TEST_P(paused_datagrams, waited_for_one_at_a_time) {
  const datagrams d;
  if (GetParam())
    d.no_wait();
  d.send({"2"});
  const transcript o = run_on_handles(
      binomial, {}, d.program(), INVALID_HANDLE_VALUE, [&d](HANDLE process) {
        for (const std::string next : {" 3", ""}) {
          d.until_empty(process);
          d.send({next});
        }
      });
  EXPECT_EQ(o.out, "10\r\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(d.rest(), std::vector<std::string>{""});
}

INSTANTIATE_TEST_SUITE_P(turns, paused_datagrams, testing::Bool(),
                         [](const auto &info) {
                           return info.param ? "no_wait" : "waiting";
                         });

// ReadFile of one byte of a longer datagram takes the front and drops the
// rest, and says so with ERROR_MORE_DATA: on a handle that is not a
// message pipe, as a datagram socket is where Winsock cannot tell what it
// is, that read fails rather than give the byte. A stream, which no read
// cuts, is read a byte at a time to its end, as a pipe that wine makes of
// a POSIX one is.
TEST(watched_reads, refused_where_a_unit_may_be_lost) {
  const datagrams d;
  d.send({"2 3\n"});
  watched_reader socket(d.program(), 0);
  const std::string more_data = console::io::reason(ERROR_MORE_DATA);
  const std::pair<long, std::string> lost = socket.read();
  EXPECT_EQ(lost.first, -1);
  EXPECT_EQ(lost.second, more_data);

  HANDLE r = INVALID_HANDLE_VALUE;
  HANDLE w = INVALID_HANDLE_VALUE;
  check(CreatePipe(&r, &w, nullptr, 0), "make a pipe");
  DWORD wrote = 0;
  check(WriteFile(w, "2", 1, &wrote, nullptr) && wrote == 1, "write a pipe");
  CloseHandle(w);
  watched_reader pipe(r, ERROR_NOT_SUPPORTED);
  const std::pair<long, std::string> byte = pipe.read();
  EXPECT_EQ(byte.first, 1);
  EXPECT_EQ(byte.second, "");
  EXPECT_EQ(pipe.read().first, 0); // the end
  CloseHandle(r);
}

// A mailslot is neither a pipe that can be looked at nor a socket: read a
// byte at a time, each read of a longer message fails for want of room
// (ERROR_INSUFFICIENT_BUFFER), and the program refuses it with that
// reason rather than count. Under wine the read fails first, for its
// own reason.
TEST(mailslot_stdin, refused_rather_than_counted) {
  const std::string name =
      R"(\\.\mailslot\lattice-paths-)" + std::to_string(GetCurrentProcessId());
  HANDLE slot =
      CreateMailslotA(name.c_str(), 0, MAILSLOT_WAIT_FOREVER, &inheritable);
  check(slot != INVALID_HANDLE_VALUE, "make a mailslot");
  HANDLE writer = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  check(writer != INVALID_HANDLE_VALUE, "open a mailslot");
  for (const std::string m : {"2 3\n", "4 5\n"}) {
    DWORD wrote = 0;
    check(WriteFile(writer, m.data(), DWORD(m.size()), &wrote, nullptr) &&
              wrote == m.size(),
          "write to a mailslot");
  }
  const transcript o = run_on_handles(binomial, {}, slot);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err.rfind("binomial_paths: read error: ", 0), 0U) << o.err;
  EXPECT_EQ(o.err.find("\r\n"), o.err.size() - 2) << o.err;
  EXPECT_EQ(o.status, 1);
  CloseHandle(writer);
  CloseHandle(slot);
}

// A stdout in the no-wait mode that is full takes nothing from a write,
// and says it took nothing: the program waits for room and writes its
// line whole, rather than end as if it had written it.
TEST(no_wait_stdout, full_pipe_waited_on_and_the_line_written_whole) {
  HANDLE r = INVALID_HANDLE_VALUE;
  HANDLE w = INVALID_HANDLE_VALUE;
  check(CreatePipe(&r, &w, &inheritable, 4096), "make a pipe");
  check(SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0), "keep a pipe's end");
  DWORD nowait = PIPE_NOWAIT;
  check(SetNamedPipeHandleState(w, &nowait, nullptr, nullptr),
        "make a pipe's end no-wait");
  // Full: each size is written while it fits, down to a byte, for a pipe
  // that takes all of a write or none of it as much as for one that takes
  // a part.
  std::string filled;
  for (DWORD size = 4096; size > 0; size /= 2) {
    const std::string chunk(size, '.');
    for (DWORD wrote = 0;
         WriteFile(w, chunk.data(), size, &wrote, nullptr) && wrote > 0;)
      filled.append(wrote, '.');
  }
  ASSERT_FALSE(filled.empty());
  // stdin is a pipe so that the test sees the program take its question.
  HANDLE in_r = INVALID_HANDLE_VALUE;
  HANDLE in_w = INVALID_HANDLE_VALUE;
  check(CreatePipe(&in_r, &in_w, &inheritable, 0), "make a pipe");
  DWORD wrote = 0;
  check(WriteFile(in_w, "2 3\n", 4, &wrote, nullptr) && wrote == 4,
        "write the input");
  CloseHandle(in_w);

  bool gave_up = false;
  std::string all;
  const transcript o =
      run_on_handles(binomial, {}, in_r, w, [&](HANDLE process) {
        CloseHandle(w); // the program's copy is the last writer
        // Until the program has taken all but the question's last byte: a
        // pipe tells no one when it is read, so it is looked at again and
        // again, giving way to the program each time.
        DWORD left = 4;
        while (PeekNamedPipe(in_r, nullptr, 0, nullptr, &left, nullptr) &&
               left > 1 && !ended(process))
          (void)SwitchToThread();
        // The program has taken its question and writes next. A write that
        // takes nothing leaves no trace that another process can see, so a
        // program that gives up after one is told only by its ending, while
        // the pipe is still full, at once: it is given a second to do so.
        gave_up = WaitForSingleObject(process, 1000) == WAIT_OBJECT_0;
        for (std::string got; read_once(r, false, got, 4096) && !got.empty();)
          all += got;
      });
  EXPECT_FALSE(gave_up) << "the program ended while stdout was full";
  EXPECT_EQ(all.substr(0, filled.size()), filled);
  EXPECT_EQ(all.substr(std::min(filled.size(), all.size())), "10\r\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  CloseHandle(r);
  CloseHandle(in_r);
}

} // namespace

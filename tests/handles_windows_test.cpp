// SPDX-License-Identifier: MIT
// Both programs on the handles that Windows hands a child beyond a file
// and an anonymous pipe: named pipes, read as bytes or as messages, whose
// server closes or disconnects; handles opened for overlapped I/O, a
// socket among them, and a stdout and stderr so opened; a stdin that
// cannot be read; a stdout in the no-wait mode that is full, and one
// opened without buffering.
//
// Winsock's header comes before windows.h, which process_windows.h
// includes.
#include <winsock2.h>

#include "process_windows.h"
#include "reasons.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <windows.h>
#include <winternl.h>

namespace {

const std::string binomial = BINOMIAL_PATHS;
const std::string recursive = RECURSIVE_PATHS;

void check(bool ok, const char *what) {
  if (!ok)
    throw std::runtime_error(std::string("cannot ") + what + ": error " +
                             std::to_string(GetLastError()));
}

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
      DWORD put = 0;
      check(WriteFile(server_, m.data(), DWORD(m.size()), &put, nullptr) &&
                put == m.size(),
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
    o.push_back(
        launch(t.exe, {}, pipe.client(), INVALID_HANDLE_VALUE, meanwhile));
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

// A temporary file that holds in, opened for overlapped I/O, whose file
// position the programs share; deleted when it closes.
class overlapped_file {
public:
  explicit overlapped_file(const std::string &in) {
    char dir[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    check(GetTempPathA(sizeof dir, dir) != 0 &&
              GetTempFileNameA(dir, "lp", 0, name) != 0,
          "name a temporary file");
    h_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inheritable, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE |
                         FILE_FLAG_OVERLAPPED,
                     nullptr);
    check(h_ != INVALID_HANDLE_VALUE, "make a temporary file");
    OVERLAPPED o{};
    DWORD put = 0;
    const BOOL done = WriteFile(h_, in.data(), DWORD(in.size()), nullptr, &o);
    check((done || GetLastError() == ERROR_IO_PENDING) &&
              GetOverlappedResult(h_, &o, &put, TRUE) && put == in.size(),
          "write the input");
  }
  overlapped_file(const overlapped_file &) = delete;
  overlapped_file &operator=(const overlapped_file &) = delete;
  ~overlapped_file() { CloseHandle(h_); }

  [[nodiscard]] HANDLE get() const { return h_; }

  // What the file holds from its file position on.
  [[nodiscard]] std::string rest() const {
    LARGE_INTEGER at{};
    check(SetFilePointerEx(h_, at, &at, FILE_CURRENT), "tell the position");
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

  // Its file position, set.
  void seek(LONGLONG to) const {
    LARGE_INTEGER at{};
    at.QuadPart = to;
    check(SetFilePointerEx(h_, at, nullptr, FILE_BEGIN), "set the position");
  }

private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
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

class overlapped_files : public testing::TestWithParam<file_case> {};

// Each program reads the file at the position the last one left, and
// leaves it just after its question.
TEST_P(overlapped_files, each_takes_its_own_question) {
  const file_case &c = GetParam();
  const overlapped_file f(c.in);
  for (const turn &t : c.each) {
    const transcript o = launch(t.exe, {}, f.get());
    EXPECT_EQ(o.out, text_mode(t.out));
    EXPECT_EQ(o.err, text_mode(t.err));
    EXPECT_EQ(o.status, t.status);
  }
  EXPECT_EQ(f.rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(turns, overlapped_files, testing::ValuesIn(file_cases),
                         [](const auto &info) { return info.param.name; });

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
    const overlapped_file f("abcd");
    f.seek(3);
    for (int run = 0; run < 2; ++run) {
      const overlapped_file in(c.in);
      const transcript o = launch(
          c.exe, {}, in.get(), c.to_stderr ? INVALID_HANDLE_VALUE : f.get(), {},
          c.to_stderr ? f.get() : INVALID_HANDLE_VALUE);
      EXPECT_EQ(o.out, "") << c.name;
      EXPECT_EQ(o.err, "") << c.name;
      EXPECT_EQ(o.status, c.status) << c.name;
    }
    EXPECT_EQ(f.from(0), "abc" + c.line + c.line) << c.name;
    EXPECT_EQ(f.rest(), "") << c.name;

    overlapped_outlet pipe;
    const overlapped_file in(c.in);
    const transcript o = launch(
        c.exe, {}, in.get(), c.to_stderr ? INVALID_HANDLE_VALUE : pipe.client(),
        {}, c.to_stderr ? pipe.client() : INVALID_HANDLE_VALUE);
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
  const overlapped_file in("2 3");
  const transcript o = launch(binomial, {}, in.get(), f);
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
    const transcript o = launch(binomial, {}, in);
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

private:
  SOCKET ours_ = INVALID_SOCKET;
  SOCKET theirs_ = INVALID_SOCKET;
};

// A socket, which cannot be looked at, is read a byte at a time through an
// OVERLAPPED structure, and each read is waited for: the rest of the
// question, and the writer's shutdown after it, are sent only once the
// program has taken all before them, so that its next read is as a rule
// already in progress when they come.
TEST(socket_stdin, each_read_waited_for_until_the_writer_shuts_down) {
  const socket_pair pair;
  pair.send_all("2");
  const transcript o = launch(binomial, {}, pair.program(),
                              INVALID_HANDLE_VALUE, [&pair](HANDLE process) {
                                pair.until_empty(process);
                                pair.send_all(" 3");
                                pair.until_empty(process);
                                pair.shut();
                              });
  EXPECT_EQ(o.out, "10\r\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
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
    for (DWORD put = 0;
         WriteFile(w, chunk.data(), size, &put, nullptr) && put > 0;)
      filled.append(put, '.');
  }
  ASSERT_FALSE(filled.empty());
  // stdin is a pipe so that the test sees the program take its question.
  HANDLE in_r = INVALID_HANDLE_VALUE;
  HANDLE in_w = INVALID_HANDLE_VALUE;
  check(CreatePipe(&in_r, &in_w, &inheritable, 0), "make a pipe");
  DWORD put = 0;
  check(WriteFile(in_w, "2 3\n", 4, &put, nullptr) && put == 4,
        "write the input");
  CloseHandle(in_w);

  bool gave_up = false;
  std::string all;
  const transcript o = launch(binomial, {}, in_r, w, [&](HANDLE process) {
    CloseHandle(w); // the program's copy is the last writer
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

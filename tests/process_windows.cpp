// SPDX-License-Identifier: MIT
// Starts programs on Windows: CreateProcess with the child's standard
// handles on temporary files, read back once it has ended.
#include "process_windows.h"

#include <memory>
#include <stdexcept>

#include <windows.h>

namespace {

// Everything that h gives until its end or an error.
std::string read_all(HANDLE h) {
  std::string s;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
    s.append(buf, got);
  return s;
}

// A temporary file that a child can inherit as a standard handle, deleted
// when the last handle to it closes.
class file {
public:
  file() {
    char dir[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    // With 0 as its number, GetTempFileNameA picks a free name and creates an empty file under it,
    // so CreateFileA below must accept a file that exists: CREATE_ALWAYS does, CREATE_NEW would
    // fail.
    if (GetTempPathA(sizeof dir, dir) == 0 ||
        GetTempFileNameA(dir, "lp", 0, name) == 0)
      throw std::runtime_error("cannot name a temporary file");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    h_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                     nullptr);
    if (h_ == INVALID_HANDLE_VALUE)
      throw std::runtime_error("cannot make a temporary file");
  }
  file(const file &) = delete;
  file &operator=(const file &) = delete;
  ~file() { CloseHandle(h_); }

  [[nodiscard]] HANDLE get() const { return h_; }

  // A child that inherits the handle shares its file position, so after a run the position stands
  // wherever the child left it.
  void rewind() const { SetFilePointer(h_, 0, nullptr, FILE_BEGIN); }

  // Writes in, from the start, and rewinds.
  void fill(const std::string &in) const {
    DWORD wrote = 0;
    if (!WriteFile(h_, in.data(), DWORD(in.size()), &wrote, nullptr) ||
        wrote != in.size())
      throw std::runtime_error("cannot write the input");
    rewind();
  }

  [[nodiscard]] std::string slurp() const {
    rewind();
    return read_all(h_);
  }

private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// The folder of temporary files, opened as a directory can be, with backup
// semantics, for a child to inherit.
class directory {
public:
  directory() {
    char dir[MAX_PATH + 1];
    if (GetTempPathA(sizeof dir, dir) == 0)
      throw std::runtime_error("cannot name the folder of temporary files");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    h_ = CreateFileA(dir, GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
    if (h_ == INVALID_HANDLE_VALUE)
      throw std::runtime_error("cannot open the folder of temporary files");
  }
  directory(const directory &) = delete;
  directory &operator=(const directory &) = delete;
  ~directory() { CloseHandle(h_); }

  [[nodiscard]] HANDLE get() const { return h_; }

private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// One argument as the C runtime's parser reads it back: in quotes, with
// each quote escaped and the backslashes before a quote doubled.
std::string quote(const std::string &a) {
  std::string q = "\"";
  std::size_t slashes = 0;
  for (const char c : a) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Backslashes count as plain text unless a quote follows, so they are held back until the next
    // character is known. For one backslash and then a quote, this appends 2 * 1 + 1 = 3
    // backslashes before the quote; for one backslash and then a letter, just 1.
    q.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
    slashes = 0;
    q += c;
  }
  // Backslashes at the end stand before the closing quote: left single, the last would escape it
  // and the argument would run on into the next. One backslash at the end becomes two.
  q.append(2 * slashes, '\\');
  return q + "\"";
}

// A pipe that holds in; the reading end, which a child can inherit, closes
// with this object. The writing end is closed at once, or where open asks,
// kept with this object and out of the child's reach.
class pipe_holding {
public:
  explicit pipe_holding(const std::string &in, bool open = false) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Room for the whole input, so that writing it cannot block.
    if (!CreatePipe(&r_, &w_, &inherit, DWORD(in.size() + 4096)))
      throw std::runtime_error("cannot make a pipe");
    DWORD wrote = 0;
    const bool whole =
        SetHandleInformation(w_, HANDLE_FLAG_INHERIT, 0) &&
        WriteFile(w_, in.data(), DWORD(in.size()), &wrote, nullptr) &&
        wrote == in.size();
    if (!open || !whole) {
      CloseHandle(w_);
      w_ = INVALID_HANDLE_VALUE;
    }
    if (!whole) {
      CloseHandle(r_);
      throw std::runtime_error("cannot write the input to a pipe");
    }
  }
  pipe_holding(const pipe_holding &) = delete;
  pipe_holding &operator=(const pipe_holding &) = delete;
  ~pipe_holding() {
    CloseHandle(r_);
    if (w_ != INVALID_HANDLE_VALUE)
      CloseHandle(w_);
  }

  [[nodiscard]] HANDLE get() const { return r_; }

private:
  HANDLE r_ = INVALID_HANDLE_VALUE;
  HANDLE w_ = INVALID_HANDLE_VALUE;
};

} // namespace

void check(bool ok, const char *what) {
  if (!ok)
    throw std::runtime_error(std::string("cannot ") + what + ": error " +
                             std::to_string(GetLastError()));
}

transcript run_on_handles(const std::string &exe,
                          const std::vector<std::string> &args, HANDLE in,
                          HANDLE out,
                          const std::function<void(HANDLE)> &meanwhile,
                          HANDLE err) {
  const file fout;
  const file ferr;
  std::string command = quote(exe);
  for (const std::string &a : args)
    command += " " + quote(a);

  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out != INVALID_HANDLE_VALUE ? out : fout.get();
  si.hStdError = err != INVALID_HANDLE_VALUE ? err : ferr.get();
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &si, &pi))
    throw std::runtime_error("cannot run " + exe + ": error " +
                             std::to_string(GetLastError()));
  CloseHandle(pi.hThread);
  if (meanwhile)
    meanwhile(pi.hProcess);
  DWORD code = 0;
  const DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
  if (waited == WAIT_TIMEOUT)
    TerminateProcess(pi.hProcess, 1);
  const bool finished =
      waited == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  if (waited == WAIT_TIMEOUT)
    throw std::runtime_error(exe + " was still running after a minute");
  if (!finished)
    throw std::runtime_error("cannot wait for " + exe);

  transcript o;
  o.out = fout.slurp();
  o.err = err != INVALID_HANDLE_VALUE ? "" : ferr.slurp();
  o.status = int(code);
  return o;
}

namespace {

// Made by run_on_paused_pipe and changed by write_in_pauses through a reference. A writer of
// INVALID_HANDLE_VALUE means that this end is closed already. pieces points at the caller's
// vector.
struct paused {
  HANDLE reader;
  HANDLE writer;
  const std::vector<std::string> *pieces;
  bool waited = true; // the program still ran when each piece was due
};

// Writes each piece after the first once the program has emptied the
// pipe, then closes the pipe; no more once the program has ended or the
// pipe cannot be looked at, which waited says.
// A pipe tells no one when it is read, so it is looked at again and again,
// giving way to the program each time.
void write_in_pauses(paused &p, HANDLE process) {
  for (std::size_t i = 1; i < p.pieces->size(); ++i) {
    DWORD queued = 1;
    while (PeekNamedPipe(p.reader, nullptr, 0, nullptr, &queued, nullptr) &&
           queued > 0 && !ended(process))
      (void)SwitchToThread();
    if (queued > 0 || ended(process)) {
      p.waited = false;
      break;
    }
    const std::string &piece = (*p.pieces)[i];
    DWORD wrote = 0;
    if (!piece.empty() && (!WriteFile(p.writer, piece.data(),
                                      DWORD(piece.size()), &wrote, nullptr) ||
                           wrote != piece.size()))
      break;
  }
  CloseHandle(p.writer);
  p.writer = INVALID_HANDLE_VALUE;
}

} // namespace

bool ended(HANDLE process) {
  return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

std::vector<std::string> command_for(const std::string &exe) { return {exe}; }

// write_in_pauses takes an emptied pipe and a program still running as the sign of a wait, and
// Windows can tell both.
bool sees_waits() { return true; }

std::string unsupported(const setup &how) {
  if (how.stdin_is == source::closed)
    return "a Windows program's stdin cannot be closed";
  if (how.reader_gone && !how.sigpipe_ignored)
    return "Windows has no SIGPIPE: a reader that has gone is a write error";
  if (how.faults_ignored || how.faults_pending || how.sent != signal_sent::none)
    return "Windows has no SIGSEGV or SIGBUS to send, block or ignore";
  if (how.full_stdout)
    return "Windows has no device that is always full";
  if (how.stack_kib >= 0)
    return "a Windows program's stack is set in its executable, not by a "
           "limit that its caller can lower";
  if (how.fixed_layout)
    return "address-space randomisation cannot be turned off here";
  if (how.address_mib >= 0)
    return "a Windows program's address space has no limit that its caller "
           "can set";
  if (how.file_size >= 0 || how.open_files >= 0 || how.inherited > 0)
    return "Windows has no limit on file sizes or descriptors that a caller "
           "sets for a program";
  if (how.no_thread)
    return "Windows has no limit on the threads of a program that its "
           "caller can set";
  if (!how.denied.empty() || !how.denied_any.empty() ||
      !how.denied_back.empty())
    return "no filter of system calls on Windows";
  return {};
}

std::string text_mode(std::string_view lines) {
  std::string s;
  for (const char c : lines) {
    // What came before is not looked at: a line that already ends in \r\n becomes \r\r\n. The text
    // "a\nb\n" grows from 4 characters to 6.
    if (c == '\n')
      s += '\r';
    s += c;
  }
  return s;
}

transcript run_program(const std::string &exe, const std::string &in,
                       const setup &how) {
  if (const std::string why = unsupported(how); !why.empty())
    throw std::runtime_error(why);
  const file fin;
  fin.fill(in);
  std::unique_ptr<pipe_holding> pin;
  if (how.stdin_is == source::pipe)
    pin = std::make_unique<pipe_holding>(in, how.writer_open);
  std::unique_ptr<directory> din;
  if (how.stdin_is == source::directory)
    din = std::make_unique<directory>();
  HANDLE stdin_handle = fin.get();
  if (pin)
    stdin_handle = pin->get();
  else if (din)
    stdin_handle = din->get();
  HANDLE out = INVALID_HANDLE_VALUE;
  if (how.reader_gone) {
    // A pipe whose reading end is closed before the program starts.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE r = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&r, &out, &inherit, 0))
      throw std::runtime_error("cannot make a pipe");
    CloseHandle(r);
  }
  transcript o = run_on_handles(exe, how.args, stdin_handle, out);
  if (out != INVALID_HANDLE_VALUE)
    CloseHandle(out);
  return o;
}

std::vector<transcript> run_in_turn(const std::vector<std::string> &exes,
                                    const std::string &in, source from,
                                    std::string &rest) {
  const file fin;
  fin.fill(in);
  std::unique_ptr<pipe_holding> pin;
  if (from == source::pipe)
    pin = std::make_unique<pipe_holding>(in);
  HANDLE shared = pin ? pin->get() : fin.get();
  std::vector<transcript> done;
  done.reserve(exes.size());
  for (const std::string &exe : exes)
    done.push_back(run_on_handles(exe, {}, shared));
  rest = read_all(shared);
  return done;
}

std::vector<transcript>
run_on_paused_pipe(const std::vector<std::string> &exes,
                   const std::vector<std::string> &pieces, std::string &rest) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  paused p{INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, &pieces};
  if (!CreatePipe(&p.reader, &p.writer, &inherit, 1 << 16))
    throw std::runtime_error("cannot make a pipe");
  DWORD wrote = 0;
  if (!SetHandleInformation(p.writer, HANDLE_FLAG_INHERIT, 0) ||
      (!pieces.empty() &&
       (!WriteFile(p.writer, pieces[0].data(), DWORD(pieces[0].size()), &wrote,
                   nullptr) ||
        wrote != pieces[0].size())))
    throw std::runtime_error("cannot write the input to a pipe");
  std::vector<transcript> done;
  done.reserve(exes.size());
  const std::function<void(HANDLE)> pauses = [&p](HANDLE process) {
    write_in_pauses(p, process);
  };
  for (const std::string &exe : exes)
    done.push_back(run_on_handles(exe, {}, p.reader, INVALID_HANDLE_VALUE,
                                  done.empty() ? pauses : nullptr));
  if (p.writer != INVALID_HANDLE_VALUE)
    CloseHandle(p.writer);
  rest = read_all(p.reader);
  CloseHandle(p.reader);
  if (!p.waited)
    throw std::runtime_error(
        "the first program did not wait for each piece on an empty pipe");
  return done;
}

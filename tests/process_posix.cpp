// SPDX-License-Identifier: MIT
#include "process.h"
#include "waiting.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef PATHS_EMULATOR
#define PATHS_EMULATOR
#endif

namespace {

// The command that runs the target's programs in a cross build, such as
// qemu-aarch64 and its options; empty where they run as they are.
const std::vector<std::string> emulator{PATHS_EMULATOR};

using file = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

file temporary() {
  file f(std::tmpfile(), &std::fclose);
  if (!f)
    throw std::runtime_error("cannot make a temporary file");
  return f;
}

// A temporary file that holds in, read from its start.
file holding(const std::string &in) {
  file f = temporary();
  if (std::fwrite(in.data(), 1, in.size(), f.get()) != in.size() ||
      std::fflush(f.get()) != 0)
    throw std::runtime_error("cannot write the input");
  std::rewind(f.get());
  return f;
}

// The argument vector for execvp over words, which must outlive it.
std::vector<char *> argv_of(std::vector<std::string> &words) {
  std::vector<char *> argv;
  argv.reserve(words.size() + 1);
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

std::string slurp(std::FILE *f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  for (std::size_t got = 0; (got = std::fread(buf, 1, sizeof buf, f)) > 0;)
    s.append(buf, got);
  return s;
}

// A limit of bytes for prlimit(1), soft and hard alike.
std::string soft_and_hard(std::int64_t bytes) {
  return std::to_string(bytes) + ":" + std::to_string(bytes);
}

// Turns randomisation off for the next exec of this process; false if the
// system refuses.
bool fix_layout() {
  const int now = personality(0xffffffff);
  return now != -1 && personality(unsigned(now) | ADDR_NO_RANDOMIZE) != -1 &&
         (personality(0xffffffff) & ADDR_NO_RANDOMIZE) != 0;
}

// The reading end of a new pipe that holds in, or -1 if that fails. Its
// writing end is closed, unless open asks to keep it in this process and
// those it starts.
int pipe_holding(const std::string &in, bool open = false) {
  int fds[2];
  if (pipe(fds) != 0)
    return -1;
  const bool whole = write(fds[1], in.data(), in.size()) == ssize_t(in.size());
  if (!open)
    close(fds[1]);
  if (whole)
    return fds[0];
  close(fds[0]);
  return -1;
}

// The descriptor that the child about to run exe takes as its stdin.
int stdin_for(const setup &how, const std::string &in, std::FILE *fin) {
  switch (how.stdin_is) {
  case source::pipe:
    return pipe_holding(in, how.writer_open);
  case source::directory:
    return open("/", O_RDONLY | O_DIRECTORY);
  default:
    return fileno(fin);
  }
}

// Sets SIGSEGV and SIGBUS as how says the program inherits them; false on
// failure. A sanitizer would put its own handler in the place of what the
// program inherits, so it is told not to.
bool set_faults(const setup &how) {
  if (!how.faults_ignored && !how.faults_pending)
    return true;
  const char *const asan = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(asan != nullptr ? asan : "") +
                              ":handle_segv=0:handle_sigbus=0";
  if (setenv("ASAN_OPTIONS", options.c_str(), 1) != 0)
    return false;
  bool ok = true;
  for (const int sig : {SIGSEGV, SIGBUS}) {
    if (how.faults_ignored)
      ok = ok && std::signal(sig, SIG_IGN) != SIG_ERR;
    if (how.faults_pending) {
      sigset_t s;
      sigemptyset(&s);
      sigaddset(&s, sig);
      ok = ok && sigprocmask(SIG_BLOCK, &s, nullptr) == 0 &&
           kill(getpid(), sig) == 0;
    }
  }
  return ok;
}

// Waits for the child pid to end, sending it f again and again from the
// moment it has started its program. ready is the reading end of a pipe
// whose writing end the child's exec closes.
bool wait_sending(pid_t pid, fault f, int ready, int &ws) {
  char c = 0;
  while (read(ready, &c, 1) < 0 && errno == EINTR) {
  }
  close(ready);
  if (f == fault::none)
    return waitpid(pid, &ws, 0) == pid;
  const int sig = f == fault::segv ? SIGSEGV : SIGBUS;
  for (;;) {
    const pid_t done = waitpid(pid, &ws, WNOHANG);
    if (done != 0)
      return done == pid;
    (void)kill(pid, sig);
    usleep(1000);
  }
}

// The writing end of a new pipe whose reading end is closed, or -1.
int pipe_unread() {
  int fds[2];
  if (pipe(fds) != 0)
    return -1;
  close(fds[0]);
  return fds[1];
}

// What a program that ended with wait status ws wrote to out and err.
outcome collected(int ws, std::FILE *out, std::FILE *err) {
  outcome o;
  o.out = slurp(out);
  o.err = slurp(err);
  o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  return o;
}

// Waits for pid, which runs exe, and collects what it wrote to out and err.
outcome collect(pid_t pid, const std::string &exe, std::FILE *out,
                std::FILE *err) {
  int ws = 0;
  if (pid < 0 || waitpid(pid, &ws, 0) != pid)
    throw std::runtime_error("cannot run " + exe);
  return collected(ws, out, err);
}

} // namespace

std::vector<std::string> command_for(const std::string &exe) {
  std::vector<std::string> words = emulator;
  words.push_back(exe);
  return words;
}

bool can_fix_layout() {
  const pid_t pid = fork();
  if (pid == 0)
    _exit(fix_layout() ? 0 : 1);
  int ws = 0;
  return pid > 0 && waitpid(pid, &ws, 0) == pid && WIFEXITED(ws) &&
         WEXITSTATUS(ws) == 0;
}

outcome run_program(const std::string &exe, const std::string &in,
                    const setup &how) {
  const file fin = holding(in);
  const file fout = temporary();
  const file ferr = temporary();

  // An emulator ignores the setrlimit calls of the program it runs, and
  // these tests run under one too, so there prlimit(1) sets the stack limit
  // on the process of the emulator that runs exe, which is what exe then
  // sees.
  std::vector<std::string> command;
  const bool emulated = !emulator.empty();
  if (emulated && how.stack_kib >= 0)
    command = {"prlimit",
               "--stack=" + soft_and_hard(std::int64_t{how.stack_kib} << 10)};
  const std::vector<std::string> words = command_for(exe);
  command.insert(command.end(), words.begin(), words.end());
  command.insert(command.end(), how.args.begin(), how.args.end());
  const std::vector<char *> argv = argv_of(command);

  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make a pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    int out =
        how.full_stdout ? open("/dev/full", O_WRONLY) : fileno(fout.get());
    if (how.reader_gone)
      out = pipe_unread();
    const int in_fd = stdin_for(how, in, fin.get());
    if (in_fd < 0 || out < 0 || dup2(in_fd, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(fileno(ferr.get()), 2) < 0)
      _exit(126);
    // A library preloaded into the program, as faketime's is, may open a
    // file as the program starts and so take descriptor 0: the program is
    // started without it.
    if (how.stdin_is == source::closed) {
      close(0);
      if (unsetenv("LD_PRELOAD") != 0)
        _exit(126);
    }
    // The row, not the test runner, says how the program meets SIGPIPE.
    if (std::signal(SIGPIPE, how.sigpipe_ignored ? SIG_IGN : SIG_DFL) ==
        SIG_ERR)
      _exit(126);
    if (how.stack_kib >= 0 && !emulated) {
      const rlim_t bytes = rlim_t(how.stack_kib) << 10;
      const rlimit rl{bytes, bytes};
      if (setrlimit(RLIMIT_STACK, &rl) != 0)
        _exit(126);
    }
    if (how.address_mib >= 0) {
      const rlim_t bytes = rlim_t(how.address_mib) << 20;
      const rlimit rl{bytes, bytes};
      if (setrlimit(RLIMIT_AS, &rl) != 0)
        _exit(126);
    }
    if (how.fixed_layout && !fix_layout())
      _exit(126);
    if (!set_faults(how))
      _exit(126);
    // execvp, so that an emulator or prlimit is found on PATH.
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(ready[1]);
  if (pid < 0)
    close(ready[0]);
  int ws = 0;
  if (pid < 0 || !wait_sending(pid, how.sent, ready[0], ws))
    throw std::runtime_error("cannot run " + exe);
  return collected(ws, fout.get(), ferr.get());
}

namespace {

// Starts exe without arguments on stdin_fd, with stdout and stderr into
// out and err.
pid_t start_on(const std::string &exe, int stdin_fd, std::FILE *out,
               std::FILE *err) {
  std::vector<std::string> words = command_for(exe);
  const std::vector<char *> argv = argv_of(words);
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(stdin_fd, 0) < 0 || dup2(fileno(out), 1) < 0 ||
        dup2(fileno(err), 2) < 0)
      _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Runs exes in turn on stdin_fd, the first with meanwhile(pid) called as it
// runs; then reads what is left into rest.
std::vector<outcome> in_turn(const std::vector<std::string> &exes, int stdin_fd,
                             std::string &rest,
                             void (*meanwhile)(pid_t, void *) = nullptr,
                             void *data = nullptr) {
  std::vector<outcome> outcomes;
  for (const std::string &exe : exes) {
    const file fout = temporary();
    const file ferr = temporary();
    const pid_t pid = start_on(exe, stdin_fd, fout.get(), ferr.get());
    if (pid > 0 && meanwhile != nullptr && outcomes.empty())
      meanwhile(pid, data);
    outcomes.push_back(collect(pid, exe, fout.get(), ferr.get()));
  }
  rest.clear();
  char buf[4096];
  for (ssize_t got = 0; (got = read(stdin_fd, buf, sizeof buf)) > 0;)
    rest.append(buf, std::size_t(got));
  close(stdin_fd);
  return outcomes;
}

struct paused {
  int reader;
  int writer;
  const std::vector<std::string> *pieces;
};

// Writes each piece after the first once the pipe is empty and the program
// sleeps on it, then closes the pipe.
void write_in_pauses(pid_t pid, void *data) {
  const auto &p = *static_cast<paused *>(data);
  for (std::size_t i = 1; i < p.pieces->size(); ++i) {
    int queued = 0;
    while (ioctl(p.reader, FIONREAD, &queued) == 0 && queued > 0 && !ended(pid))
      (void)sched_yield();
    (void)until_sleeping(pid);
    const std::string &piece = (*p.pieces)[i];
    if (!piece.empty() &&
        write(p.writer, piece.data(), piece.size()) != ssize_t(piece.size()))
      break;
  }
  close(p.writer);
}

} // namespace

std::vector<outcome> run_in_turn(const std::vector<std::string> &exes,
                                 const std::string &in, source from,
                                 std::string &rest) {
  const file fin = holding(in);
  const int stdin_fd =
      from == source::pipe ? pipe_holding(in) : dup(fileno(fin.get()));
  if (stdin_fd < 0)
    throw std::runtime_error("cannot make the shared stdin");
  return in_turn(exes, stdin_fd, rest);
}

std::vector<outcome> run_on_paused_pipe(const std::vector<std::string> &exes,
                                        const std::vector<std::string> &pieces,
                                        std::string &rest) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make a pipe");
  paused p{fds[0], fds[1], &pieces};
  if (!pieces.empty() && write(fds[1], pieces[0].data(), pieces[0].size()) !=
                             ssize_t(pieces[0].size()))
    throw std::runtime_error("cannot write the input");
  return in_turn(exes, fds[0], rest, write_in_pauses, &p);
}

std::string unsupported(const setup &how) {
  if (how.address_mib >= 0 && !emulator.empty())
    return "under an emulator, a limit on the address space holds the "
           "emulator's own memory as well as the program's";
  if ((how.faults_ignored || how.sent != fault::none) && !emulator.empty())
    return "qemu-user does not hand an ignored SIGSEGV or SIGBUS on to the "
           "program it runs: a sent one interrupts even binomial_paths";
  if (how.fixed_layout && !can_fix_layout())
    return "address-space randomisation cannot be turned off here";
  return {};
}

std::string text_mode(std::string_view lines) { return std::string(lines); }

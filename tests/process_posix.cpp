// SPDX-License-Identifier: MIT
// Starts programs on POSIX systems: fork and exec, with the child's limits
// and signals set between them. What POSIX lacks comes from system.h.
#include "process_posix.h"
#include "no_thread.h"
#include "system.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "emulator.h"

namespace {

// The command that runs the target's programs in a cross build, such as
// qemu-aarch64 and its options; empty where they run as they are.
const std::vector<std::string> emulator{PATHS_EMULATOR};

// A new pipe, both ends closed on exec.
void new_pipe(int (&fds)[2]) {
  check(pipe(fds) == 0 && fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 &&
            fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0,
        "make a pipe");
}

// A temporary file, closed on exec; the descriptor is the caller's.
int temporary() {
  std::FILE *f = std::tmpfile();
  check(f != nullptr, "make a temporary file");
  const int fd = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
  (void)std::fclose(f);
  check(fd >= 0, "make a temporary file");
  return fd;
}

// A descriptor closed when it goes out of scope.
struct owned {
  int fd;
  explicit owned(int d) : fd(d) {}
  owned(const owned &) = delete;
  owned &operator=(const owned &) = delete;
  ~owned() {
    if (fd >= 0)
      close(fd);
  }
};

// A temporary file that holds in, read from its start.
int file_holding(const std::string &in) {
  const int fd = temporary();
  put(fd, in);
  check(lseek(fd, 0, SEEK_SET) == 0, "rewind a file");
  return fd;
}

// Everything that a file holds, from its start.
std::string file_text(int fd) {
  check(lseek(fd, 0, SEEK_SET) == 0, "rewind a file");
  return read_all(fd);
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

// A limit of bytes for prlimit(1), soft and hard alike.
std::string soft_and_hard(std::int64_t bytes) {
  return std::to_string(bytes) + ":" + std::to_string(bytes);
}

// Adds options to those that a sanitizer in the program reads.
bool tell_sanitizer(const char *options) {
  const char *const asan = std::getenv("ASAN_OPTIONS");
  const std::string all = std::string(asan != nullptr ? asan : "") + options;
  return setenv("ASAN_OPTIONS", all.c_str(), 1) == 0;
}

// Sets SIGSEGV and SIGBUS as how says the program inherits them; false on
// failure. A sanitizer would put its own handler in the place of what the
// program inherits, so it is told not to.
bool inherit_faults(const setup &how) {
  if (!how.faults_ignored && !how.faults_pending)
    return true;
  bool ok = tell_sanitizer(":handle_segv=0:handle_sigbus=0");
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

bool set_limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit r{soft, hard};
  return setrlimit(resource, &r) == 0;
}

// A limit given in units of 2^shift bytes, soft and hard alike.
bool set_limit(int resource, long units, int shift) {
  return set_limit(resource, rlim_t(units) << shift, rlim_t(units) << shift);
}

// In the child, between fork and exec: how's limits and signals; false
// where one cannot be set. Limits on the stack go through prlimit(1) under
// an emulator, which ignores the program's own.
bool ready(const setup &how) {
  // The setup, not the test runner, says how the program meets SIGPIPE.
  if (std::signal(SIGPIPE, how.sigpipe_ignored ? SIG_IGN : SIG_DFL) == SIG_ERR)
    return false;
  if (how.stack_kib >= 0 && emulator.empty() &&
      !set_limit(RLIMIT_STACK, how.stack_kib, 10))
    return false;
  if (how.address_mib >= 0 && !set_limit(RLIMIT_AS, how.address_mib, 20))
    return false;
  if (how.file_size >= 0 &&
      (std::signal(SIGXFSZ, how.xfsz_ignored ? SIG_IGN : SIG_DFL) == SIG_ERR ||
       !set_limit(RLIMIT_FSIZE, how.file_size, 0)))
    return false;
  if (how.open_files >= 0 &&
      !set_limit(RLIMIT_NOFILE, rlim_t(how.open_files),
                 rlim_t(how.open_files_hard >= 0 ? how.open_files_hard
                                                 : how.open_files)))
    return false;
  // LeakSanitizer, where the program has it, would need a thread at its
  // exit.
  if (how.no_thread &&
      (!tell_sanitizer(":detect_leaks=0") || !leave_no_thread()))
    return false;
  if (how.fixed_layout && !fix_layout())
    return false;
  return inherit_faults(how) &&
         deny(how.denied, how.denied_any, how.denied_back, how.denied_with);
}

// Waits for pid to end, sending it f again and again from the moment it
// has started its program, for as long as it runs: from outside, nothing
// tells when the program is in the part of its run that a sent signal must
// meet. Between sends, it waits a millisecond on the program's end.
int wait_sending(pid_t pid, signal_sent f) {
  if (f == signal_sent::none)
    return wait_for(pid);
  const int sig = f == signal_sent::segv ? SIGSEGV : SIGBUS;
  while (!ends_within(pid, 1))
    (void)kill(pid, sig);
  return wait_for(pid);
}

// Runs exes in turn on stdin_fd, the first with meanwhile(pid) called as it
// runs; then reads what is left into rest, and closes stdin_fd.
std::vector<transcript>
in_turn(const std::vector<std::string> &exes, int stdin_fd, std::string &rest,
        const std::function<void(pid_t)> &meanwhile = {}) {
  std::vector<transcript> done;
  done.reserve(exes.size());
  for (const std::string &exe : exes)
    done.push_back(
        run_on(exe, stdin_fd, {},
               done.empty() ? meanwhile : std::function<void(pid_t)>{}));
  rest = read_all(stdin_fd);
  close(stdin_fd);
  return done;
}

} // namespace

int pipe_holding(const std::string &in, int *writer) {
  int fds[2];
  new_pipe(fds);
  put(fds[1], in);
  if (writer != nullptr)
    *writer = fds[1];
  else
    close(fds[1]);
  return fds[0];
}

void check(bool ok, const char *what) {
  if (ok)
    return;
  const int e = errno;
  throw std::runtime_error(
      std::string("cannot ") + what +
      (e != 0 ? std::string(": ") + std::strerror(e) : std::string()));
}

void put(int fd, const std::string &s) {
  check(write(fd, s.data(), s.size()) == ssize_t(s.size()), "write");
}

pid_t fork_to(const std::function<int()> &body) {
  const pid_t pid = fork();
  check(pid >= 0, "start a process");
  if (pid == 0)
    _exit(body());
  return pid;
}

void hand(int s, int fd, int e) {
  iovec v{&e, sizeof e};
  msghdr m{};
  m.msg_iov = &v;
  m.msg_iovlen = 1;
  alignas(cmsghdr) char room[CMSG_SPACE(sizeof fd)] = {};
  if (fd >= 0) {
    m.msg_control = room;
    m.msg_controllen = sizeof room;
    cmsghdr *c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof fd);
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  (void)sendmsg(s, &m, 0);
}

int taken(int s, int &e) {
  e = EIO;
  iovec v{&e, sizeof e};
  msghdr m{};
  m.msg_iov = &v;
  m.msg_iovlen = 1;
  alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
  m.msg_control = room;
  m.msg_controllen = sizeof room;
  if (recvmsg(s, &m, 0) <= 0)
    e = EIO;
  int fd = -1;
  const cmsghdr *c = CMSG_FIRSTHDR(&m);
  if (c != nullptr && c->cmsg_type == SCM_RIGHTS)
    std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
  // POSIX has no flag that closes it on exec as it comes.
  if (fd >= 0)
    (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

pid_t fork_held(const std::function<int()> &body, const std::vector<long> &held,
                const std::vector<long> &held_any, int &listener,
                std::string &why) {
  int s[2];
  // Not every system has SOCK_CLOEXEC (macOS lacks it): the flag is set
  // after.
  check(socketpair(AF_UNIX, SOCK_DGRAM, 0, s) == 0 &&
            fcntl(s[0], F_SETFD, FD_CLOEXEC) == 0 &&
            fcntl(s[1], F_SETFD, FD_CLOEXEC) == 0,
        "make a socket pair");
  const pid_t pid = fork_to([&] {
    close(s[0]);
    const int fd = hold(held, held_any);
    hand(s[1], fd, errno);
    close(s[1]);
    if (fd < 0)
      return 125;
    close(fd);
    return body();
  });
  close(s[1]);
  int e = 0;
  listener = taken(s[0], e);
  close(s[0]);
  if (listener < 0)
    why = std::string("no filter can hold a call here: ") + std::strerror(e);
  return pid;
}

transcript run_forked(const std::function<int()> &body,
                      const std::function<void(pid_t)> &meanwhile) {
  const owned err(temporary());
  const pid_t pid =
      fork_to([&] { return dup2(err.fd, STDERR_FILENO) < 0 ? 126 : body(); });
  if (meanwhile)
    meanwhile(pid);
  transcript t;
  t.status = wait_for(pid);
  t.err = file_text(err.fd);
  return t;
}

std::string read_all(int fd, std::size_t want) {
  std::string s;
  char buf[4096];
  while (s.size() < want) {
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    s.append(buf, std::size_t(got));
  }
  return s;
}

bool ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

bool until_sleeping(pid_t pid) {
  while (!sleeping(pid)) {
    if (ended(pid))
      return false;
    (void)sched_yield();
  }
  return true;
}

transcript run_on(const std::string &exe, int in, const setup &how,
                  const std::function<void(pid_t)> &meanwhile) {
  const owned out(temporary());
  const owned err(temporary());
  const pid_t pid = start(exe, {in, out.fd, err.fd}, how);
  if (meanwhile)
    meanwhile(pid);
  transcript t;
  t.status = wait_for(pid);
  t.out = file_text(out.fd);
  t.err = file_text(err.fd);
  return t;
}

std::vector<std::string> command_for(const std::string &exe) {
  std::vector<std::string> words = emulator;
  words.push_back(exe);
  return words;
}

pid_t start(const std::string &exe, standard fds, const setup &how) {
  // An emulator ignores the setrlimit calls of the program it runs, and
  // these tests run under one too, so there prlimit(1) sets the stack limit
  // on the process of the emulator that runs exe, which is what exe then
  // sees.
  std::vector<std::string> command;
  if (!emulator.empty() && how.stack_kib >= 0)
    command = {"prlimit",
               "--stack=" + soft_and_hard(std::int64_t{how.stack_kib} << 10)};
  const std::vector<std::string> words = command_for(exe);
  command.insert(command.end(), words.begin(), words.end());
  command.insert(command.end(), how.args.begin(), how.args.end());
  const std::vector<char *> argv = argv_of(command);

  // Closed by the exec: a read of it returns once the program runs, or the
  // child has failed.
  int started[2];
  new_pipe(started);
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(fds.in, 0) < 0 || dup2(fds.out, 1) < 0 || dup2(fds.err, 2) < 0)
      _exit(126);
    // Nothing else that the test runner left open, so that a limit on
    // descriptors counts the program's alone.
    if (dup2(started[1], 3) < 0)
      _exit(126);
    close_from(4);
    (void)fcntl(3, F_SETFD, FD_CLOEXEC);
    for (int i = 0; i < how.inherited; ++i)
      if (open("/dev/null", O_RDONLY) != 4 + i)
        _exit(126);
    if (!ready(how))
      _exit(126);
    // A library preloaded into the program, as faketime's is, may open a
    // file as the program starts and so take descriptor 0: the program is
    // started without it.
    if (how.stdin_is == source::closed &&
        (close(0) != 0 || unsetenv("LD_PRELOAD") != 0))
      _exit(126);
    // execvp, so that an emulator or prlimit is found on PATH. 125: the
    // program is out of reach of the user it runs as.
    execvp(argv[0], argv.data());
    _exit(errno == EACCES ? 125 : 127);
  }
  close(started[1]);
  char c = 0;
  while (pid > 0 && read(started[0], &c, 1) < 0 && errno == EINTR) {
  }
  close(started[0]);
  check(pid > 0, "start a process");
  return pid;
}

int wait_for(pid_t pid) {
  // Under an emulator the slowest program (1 by 2147483646, some
  // 2 billion steps) takes close to a minute on its own: there the bound
  // is that of the cross builds' tests, ten minutes.
  const bool emulated = !emulator.empty();
  if (!ends_within(pid, emulated ? 600000 : 60000)) {
    (void)kill(pid, SIGKILL);
    (void)waitpid(pid, nullptr, 0);
    throw std::runtime_error(emulated
                                 ? "the program was still running after ten "
                                   "minutes"
                                 : "the program was still running after a "
                                   "minute");
  }
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0)
    check(errno == EINTR, "wait for a program");
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

transcript run_program(const std::string &exe, const std::string &in,
                       const setup &how) {
  const owned file(file_holding(in));
  const owned out(how.full_stdout ? open("/dev/full", O_WRONLY | O_CLOEXEC)
                                  : temporary());
  const owned err(temporary());
  check(out.fd >= 0, "open /dev/full");
  int writer = -1;
  int in_fd = file.fd;
  switch (how.stdin_is) {
  case source::pipe:
    in_fd = pipe_holding(in, how.writer_open ? &writer : nullptr);
    break;
  case source::directory:
    in_fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(in_fd >= 0, "open a directory");
    break;
  default:
    break;
  }
  const owned other_in(in_fd == file.fd ? -1 : in_fd);
  const owned kept_writer(writer);
  // A pipe whose reader has gone.
  int gone[2] = {-1, -1};
  if (how.reader_gone) {
    new_pipe(gone);
    close(gone[0]);
  }
  const owned unread(gone[1]);
  const pid_t pid =
      start(exe, {in_fd, how.reader_gone ? gone[1] : out.fd, err.fd}, how);
  transcript t;
  t.status = wait_sending(pid, how.sent);
  t.out = how.full_stdout ? "" : file_text(out.fd);
  t.err = file_text(err.fd);
  return t;
}

std::vector<transcript> run_in_turn(const std::vector<std::string> &exes,
                                    const std::string &in, source from,
                                    std::string &rest) {
  const int stdin_fd =
      from == source::pipe ? pipe_holding(in) : file_holding(in);
  return in_turn(exes, stdin_fd, rest);
}

std::vector<transcript>
run_on_paused_pipe(const std::vector<std::string> &exes,
                   const std::vector<std::string> &pieces, std::string &rest) {
  check(sees_waits(), "tell here when a program waits");
  int writer = -1;
  const int reader = pipe_holding(pieces.empty() ? "" : pieces[0], &writer);
  // Writes each piece after the first once the pipe is empty and the
  // program sleeps on it, then closes the pipe. Neither the emptying nor
  // the sleep is an event that the writer can wait on: it looks again and
  // again, yielding between looks. A program that ended before it was
  // given a piece never waited for it: the run fails, once the program is
  // collected.
  bool paused = true;
  const auto in_pauses = [&](pid_t pid) {
    for (std::size_t i = 1; i < pieces.size() && paused; ++i) {
      int queued = -1;
      while (ioctl(reader, FIONREAD, &queued) == 0 && queued > 0 && !ended(pid))
        (void)sched_yield();
      paused = queued == 0 && until_sleeping(pid);
      if (paused && !pieces[i].empty())
        put(writer, pieces[i]);
    }
    close(writer);
    writer = -1;
  };
  std::vector<transcript> done = in_turn(exes, reader, rest, in_pauses);
  if (writer >= 0)
    close(writer);
  check(paused, "give each piece to a program that waits for it");
  return done;
}

std::string unsupported(const setup &how) {
  if (how.full_stdout && access("/dev/full", W_OK) != 0)
    return "no device here is always full (/dev/full)";
  if (how.address_mib >= 0 && !emulator.empty())
    return "under an emulator, a limit on the address space holds the "
           "emulator's own memory as well as the program's";
  if ((how.faults_ignored || how.sent != signal_sent::none) &&
      !emulator.empty())
    return "qemu-user does not hand an ignored SIGSEGV or SIGBUS on to the "
           "program it runs: a sent one interrupts even binomial_paths";
  if (how.no_thread && !emulator.empty())
    return "an emulator starts threads of its own";
  if (how.open_files >= 0 && !emulator.empty())
    return "an emulator needs descriptors of its own";
  const bool denies = !how.denied.empty() || !how.denied_any.empty() ||
                      !how.denied_back.empty();
  if (denies && !emulator.empty())
    return "an emulator makes the program's calls for it";
  if (!how.denied_back.empty() && sizeof(long) < 8)
    return "a call's 64-bit argument takes two registers here";
  if (denies)
    if (std::string why = cannot_deny(); !why.empty())
      return why;
  // RLIMIT_NPROC stops threads on Linux; xnu checks it only in fork.
  if (how.no_thread &&
      run_forked([] { return no_thread_to_spare() != 0 ? 0 : 1; }).status != 0)
    return "this system starts a thread beyond RLIMIT_NPROC, or the limit "
           "cannot be set";
  if (how.fixed_layout &&
      run_forked([] { return fix_layout() ? 0 : 1; }).status != 0)
    return "address-space randomisation cannot be turned off here";
  return {};
}

std::string text_mode(std::string_view lines) { return std::string(lines); }

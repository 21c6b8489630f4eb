// SPDX-License-Identifier: MIT
// The harness's needs beyond POSIX on Linux: personality(2), close_range(2),
// seccomp, pidfd and /proc.
#include "process.h"
#include "system.h"

#include <bit>
#include <cstddef>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/types.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Sets up the calling process through the kernel and watches another by pid. The layout flag and
// the seccomp filter outlast an exec, so both can be set before the program under test starts. No
// state is kept here between calls, and deny does not itself consult cannot_deny.
bool fix_layout() {
  const int now = personality(0xffffffff);
  // The argument 0xffffffff only reads the persona; the last read confirms that the flag took
  // hold.
  return now != -1 && personality(unsigned(now) | ADDR_NO_RANDOMIZE) != -1 &&
         (personality(0xffffffff) & ADDR_NO_RANDOMIZE) != 0;
}

void close_from(int low) {
  (void)syscall(SYS_close_range, unsigned(low), ~0U, 0U);
}

namespace {

// Appends to f the test of one call: where it is nr, and with standard
// its first argument is 0, 1 or 2, and with back its second is negative
// (the sign of its high half), the filter returns action.
void match(std::vector<sock_filter> &f, long nr, bool standard, bool back,
           __u32 action) {
  const auto at = [](std::size_t arg, bool high) {
    return __u32(offsetof(seccomp_data, args) + 8 * arg +
                 ((std::endian::native == std::endian::big) != high ? 4 : 0));
  };
  f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  // The jumps past the action, whose offsets are known once it is placed,
  // and whether each jumps when its test holds.
  std::vector<std::pair<std::size_t, bool>> past{{f.size(), false}};
  f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(nr), 0, 0));
  if (standard) {
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, at(0, false)));
    past.emplace_back(f.size(), true);
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 0, 0));
  }
  if (back) {
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, at(1, true)));
    past.emplace_back(f.size(), false);
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x80000000U, 0, 0));
  }
  f.push_back(BPF_STMT(BPF_RET | BPF_K, action));
  for (const auto &[i, when] : past)
    (when ? f[i].jt : f[i].jf) = __u8(f.size() - i - 1);
}

// The filter that returns action for the calls of standard where their
// first argument is a standard descriptor, those of back where also their
// second is negative, and those of any always, and lets every other run.
std::vector<sock_filter> filter(const std::vector<long> &standard,
                                const std::vector<long> &any,
                                const std::vector<long> &back, __u32 action) {
  std::vector<sock_filter> f;
  for (const long nr : any)
    match(f, nr, false, false, action);
  for (const long nr : standard)
    match(f, nr, true, false, action);
  for (const long nr : back)
    match(f, nr, true, true, action);
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return f;
}

} // namespace

bool deny(const std::vector<long> &denied, const std::vector<long> &denied_any,
          const std::vector<long> &denied_back, int with) {
  if (denied.empty() && denied_any.empty() && denied_back.empty())
    return true;
  std::vector<sock_filter> f =
      filter(denied, denied_any, denied_back,
             SECCOMP_RET_ERRNO | (__u32(with) & SECCOMP_RET_DATA));
  const sock_fprog program{static_cast<unsigned short>(f.size()), f.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int hold(const std::vector<long> &held, const std::vector<long> &held_any) {
  std::vector<sock_filter> f =
      filter(held, held_any, {}, SECCOMP_RET_USER_NOTIF);
  const sock_fprog program{static_cast<unsigned short>(f.size()), f.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return -1;
  return int(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                     SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

bool serve(int listener, pid_t pid, const std::function<int(long)> &answer) {
  const int ended = int(syscall(SYS_pidfd_open, pid, 0));
  if (ended < 0)
    return false;
  for (;;) {
    pollfd p[2] = {{listener, POLLIN, 0}, {ended, POLLIN, 0}};
    if (poll(p, 2, -1) < 0 || (p[1].revents & POLLIN) != 0)
      break;
    seccomp_notif n{};
    // syscall(2), as the C libraries type ioctl's request apart.
    if (syscall(SYS_ioctl, listener, SECCOMP_IOCTL_NOTIF_RECV, &n) != 0)
      continue;
    seccomp_notif_resp r{};
    r.id = n.id;
    const int e = answer(n.data.nr);
    if (e == 0)
      r.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    else
      r.error = -e;
    (void)syscall(SYS_ioctl, listener, SECCOMP_IOCTL_NOTIF_SEND, &r);
  }
  close(ended);
  return true;
}

const std::vector<long> sleep_calls = {
#ifdef SYS_nanosleep
    SYS_nanosleep,
#endif
    SYS_clock_nanosleep,
#ifdef SYS_clock_nanosleep_time64
    SYS_clock_nanosleep_time64,
#endif
};

std::string cannot_deny() {
  // Where socket calls go through socketcall(2) (i386), a filter cannot
  // tell them apart.
#ifdef SYS_socketcall
  return "socket calls go through socketcall(2) here";
#else
  return "";
#endif
}

bool ends_within(pid_t pid, int ms) {
  const int fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0)
    return true; // no pidfd: the caller's waitpid waits
  pollfd p{fd, POLLIN, 0};
  int ready = 0;
  while ((ready = poll(&p, 1, ms)) < 0) {
  }
  close(fd);
  // A pidfd turns readable when the process ends, which leaves its status for waitpid; 0 means
  // time ran out.
  return ready > 0;
}

// /proc/pid/syscall gives the call's number, not "running", and
// /proc/pid/stat the state S.
bool sleeping(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::string call;
  std::ifstream(dir + "/syscall") >> call;
  if (call.empty() || call == "running" || call.front() == '-')
    return false;
  std::string stat;
  std::getline(std::ifstream(dir + "/stat"), stat);
  // The command name may itself hold spaces and parentheses, so the last one counts: "7 (a) b) S"
  // gives S.
  const auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() &&
         stat[paren + 2] == 'S';
}

bool sees_waits() { return true; }

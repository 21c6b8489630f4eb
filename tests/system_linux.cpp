// SPDX-License-Identifier: MIT
// The harness's needs beyond POSIX on Linux: personality(2), close_range(2),
// seccomp, pidfd and /proc.
#include "process.h"
#include "system.h"

#include <bit>
#include <cstddef>
#include <fstream>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/types.h>
#include <poll.h>
#include <sched.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

bool fix_layout() {
  const int now = personality(0xffffffff);
  return now != -1 && personality(unsigned(now) | ADDR_NO_RANDOMIZE) != -1 &&
         (personality(0xffffffff) & ADDR_NO_RANDOMIZE) != 0;
}

void close_from(int low) {
  (void)syscall(SYS_close_range, unsigned(low), ~0U, 0U);
}

bool deny(const std::vector<long> &denied, const std::vector<long> &denied_any,
          const std::vector<long> &denied_back, int with) {
  if (denied.empty() && denied_any.empty() && denied_back.empty())
    return true;
  std::vector<sock_filter> f;
  const auto call = [&] {
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  };
  const sock_filter refuse = BPF_STMT(
      BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (__u32(with) & SECCOMP_RET_DATA));
  for (const long nr : denied_any) {
    call();
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(nr), 0, 1));
    f.push_back(refuse);
  }
  // The low half of the first argument.
  const __u32 first = offsetof(seccomp_data, args) +
                      (std::endian::native == std::endian::big ? 4 : 0);
  for (const long nr : denied) {
    call();
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(nr), 0, 3));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, first));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 1, 0));
    f.push_back(refuse);
  }
  // The high half of the second argument, whose top bit is its sign.
  const __u32 second_high = offsetof(seccomp_data, args) + 8 +
                            (std::endian::native == std::endian::big ? 0 : 4);
  for (const long nr : denied_back) {
    call();
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(nr), 0, 5));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, first));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 3, 0));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, second_high));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x80000000U, 0, 1));
    f.push_back(refuse);
  }
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(f.size()), f.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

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
  const auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() &&
         stat[paren + 2] == 'S';
}

bool sees_waits() { return true; }

// SPDX-License-Identifier: MIT
// Whether a process has gone to sleep in a system call, as Linux's /proc
// tells: for a test that must act only once a program is waiting, on its
// stdin or on its stdout, and not before.
#pragma once

#include <sched.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

// Whether pid sleeps in a system call now: /proc/pid/syscall gives the
// call's number, not "running", and /proc/pid/stat the state S. Under an
// emulator that is the emulator's own call, made for the program.
inline bool sleeping(pid_t pid) {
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

// Whether pid has ended, without collecting it.
inline bool ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Waits until pid sleeps in a system call, or has ended; true for the
// first.
inline bool until_sleeping(pid_t pid) {
  while (!sleeping(pid)) {
    if (ended(pid))
      return false;
    (void)sched_yield();
  }
  return true;
}

// SPDX-License-Identifier: MIT
// The harness's needs beyond POSIX where the system offers none of them:
// the layout stays randomised, descriptors are closed one by one, no call
// is denied, a wait has no limit, and no test can see a process asleep.
#include "process.h"
#include "system.h"

#include <cerrno>
#include <functional>
#include <vector>

#include <unistd.h>

bool fix_layout() { return false; }

void close_from(int low) {
  const long top = sysconf(_SC_OPEN_MAX);
  for (long fd = low; fd < top; ++fd)
    (void)close(int(fd));
}

bool deny(const std::vector<long> &denied, const std::vector<long> &denied_any,
          const std::vector<long> &denied_back, int /*with*/) {
  return denied.empty() && denied_any.empty() && denied_back.empty();
}

int hold(const std::vector<long> & /*held*/,
         const std::vector<long> & /*held_any*/) {
  errno = ENOSYS;
  return -1;
}

bool serve(int /*listener*/, pid_t /*pid*/,
           const std::function<int(long)> & /*answer*/) {
  return false;
}

const std::vector<long> sleep_calls = {};

std::string cannot_deny() { return "no filter of system calls here"; }

bool ends_within(pid_t /*pid*/, int /*ms*/) { return true; }

bool sleeping(pid_t /*pid*/) { return false; }

bool sees_waits() { return false; }

// SPDX-License-Identifier: MIT
// What the POSIX harness asks of the system beyond POSIX, one file for
// each kind of system, chosen by the build: system_linux.cpp, and
// system_none.cpp where the system offers none of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

// Turns address-space randomisation off for the next exec of this process;
// false where the system refuses or has no such setting.
bool fix_layout();

// Closes every descriptor from low up.
void close_from(int low);

// Makes the calls of denied, where their first argument is 0, 1 or 2, those
// of denied_back, where it is so and their second is negative (a seek
// back), and those of denied_any fail with the errno with in this process
// and all it starts; false where that cannot be done. Nothing asked,
// nothing done. The second argument must be a whole register wide: a
// 64-bit system's.
bool deny(const std::vector<long> &denied, const std::vector<long> &denied_any,
          const std::vector<long> &denied_back, int with);

// Makes the calls of held, where their first argument is 0, 1 or 2, and
// those of held_any, of this process and all it starts, wait for a
// supervisor's answer (serve): returns the filter's listener, or -1 with
// errno set where no filter can hold a call here.
int hold(const std::vector<long> &held, const std::vector<long> &held_any);

// Answers each call that listener holds, in turn, with answer(its number):
// an errno to fail it with, or 0 to let it run. Serves until pid ends;
// false at once where its end cannot be watched (no pidfd).
bool serve(int listener, pid_t pid, const std::function<int(long)> &answer);

// The calls that a sleep (nanosleep(3), which the C library may make
// with clock_nanosleep) is made with here.
extern const std::vector<long> sleep_calls;

// Why no call can be denied here, or empty where deny works.
std::string cannot_deny();

// Waits for pid to end, ms milliseconds at most (-1 for no limit), without
// collecting it; false when it is still running then. Where the system
// cannot wait so, waits without limit.
bool ends_within(pid_t pid, int ms);

// Whether pid sleeps in a system call now: blocked in a read or a write,
// say, and not running. Only the system's view of the process tells; under
// an emulator, that is the emulator's own call, made for the program.
bool sleeping(pid_t pid);

// process.h's sees_waits, defined beside sleeping: whether it can tell
// anything here.

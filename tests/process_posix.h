// SPDX-License-Identifier: MIT
// What the POSIX harness offers the tests of the kinds of descriptor
// beyond process.h: a program started on standard descriptors of the
// test's making, with the test acting while it runs.
#pragma once

#include "process.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

// The descriptors that a program starts on as its stdin, stdout and
// stderr.
struct standard {
  int in;
  int out;
  int err;
};

// Starts exe with how.args on the descriptors given, limited, with its
// signals set and its calls denied as how says (what how says of stdin
// and stdout is for run_program, and not read here). Throws where no
// process can be started.
pid_t start(const std::string &exe, standard fds, const setup &how = {});

// Waits for pid to end and returns its status as a transcript gives it;
// one still running after a minute, or ten under an emulator, is killed,
// and the call throws.
int wait_for(pid_t pid);

// Starts exe on in, as start does, with its stdout and stderr into files,
// calls meanwhile with its pid if given, and waits for it as wait_for does.
transcript run_on(const std::string &exe, int in, const setup &how = {},
                  const std::function<void(pid_t)> &meanwhile = {});

// The reading end of a new pipe that holds in, both ends closed on exec;
// its writing end, in writer if asked for, else closed. Throws where no
// pipe can be made or in cannot be written whole.
int pipe_holding(const std::string &in, int *writer = nullptr);

// Writes all of s to fd in one write, or throws.
void put(int fd, const std::string &s);

// Everything that fd gives until its end, or up to want bytes.
std::string read_all(int fd, std::size_t want = std::string::npos);

// Whether pid has ended, without collecting it.
bool ended(pid_t pid);

// Waits until pid sleeps in a system call (as system.h's sleeping tells),
// or has ended; true for the first. No event marks a process going to
// sleep, so this looks again and again, yielding between looks.
bool until_sleeping(pid_t pid);

// Forks this process and runs body in the child, which then exits with
// what body returns, unless body ends it otherwise; returns the child's
// pid, or throws where no process can be started. Only the calling thread
// goes on in the child, and no exit handler of the parent's runs there.
pid_t fork_to(const std::function<int()> &body);

// Sends fd over the socket s, with the errno e beside it; where fd is -1,
// e alone.
void hand(int s, int fd, int e);

// What hand sent over s: the descriptor, closed on exec, or -1 with e set
// to the errno sent, or EIO where nothing came.
int taken(int s, int &e);

// Forks as fork_to does, with the calls given held for the caller from the
// child's start (system.h's hold), and runs body there; sets listener to
// the filter's listener, or to -1, with why set, where no filter can hold
// a call here, when the child ends at once with 125.
pid_t fork_held(const std::function<int()> &body, const std::vector<long> &held,
                const std::vector<long> &held_any, int &listener,
                std::string &why);

// Runs body in a child as fork_to does, with the child's stderr into a
// file; calls meanwhile with its pid if given, and waits for it as
// wait_for does. The transcript holds the child's stderr and status; its
// out is empty.
transcript run_forked(const std::function<int()> &body,
                      const std::function<void(pid_t)> &meanwhile = {});

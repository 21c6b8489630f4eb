// SPDX-License-Identifier: MIT
// Looking at a pipe without taking from it. Linux's tee(2) copies what a
// pipe holds into another pipe, and takes nothing; no other system here has
// a call that does, and there a pipe is read a byte at a time. One file for
// each, chosen by the build. Neither reentrant nor for a signal handler.
#pragma once

#include <cstddef>

namespace console::io::tee {

// Whether this system can look at a pipe so.
extern const bool can;

// Makes the pipe that copy copies into, both ends closed on exec, into
// fds. Where the soft limit on open files leaves no room for it, the limit
// is raised by two for the moment that takes, if the hard limit allows.
// Returns false, with errno set, where the pipe cannot be had.
bool open(int (&fds)[2]);

// Copies at most size bytes from the front of pipe in into the pipe whose
// writing end is to, taking none of them, without waiting: returns how
// many, 0 at the end of the input, or -1 with errno set, EAGAIN where in
// holds nothing yet.
long copy(int in, int to, std::size_t size);

// How many bytes pipe in holds at most, or 0 where the system does not
// tell.
std::size_t capacity(int in);

} // namespace console::io::tee

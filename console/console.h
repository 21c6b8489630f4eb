// SPDX-License-Identifier: MIT
// The exchange that binomial_paths and recursive_paths share with their
// caller: two integers in on stdin, one count line out on stdout, or one
// diagnostic line on stderr and a non-zero exit status.
//
// The descriptors are POSIX ones, or on Windows those of the C runtime,
// whose system handles are read and written in binary. None of these
// functions is reentrant or safe in a signal handler; none uses stdio or
// iostreams.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// The exit statuses of both programs.
enum status : int {
  answered = 0, // the count line was written
  beyond = 1,   // a grid, but its count or nesting is beyond the program;
                // or the input could not be read or the count line written
  not_grid = 2, // the input is not a grid size
};

// Reads m, then n, from in by the rules of parse.h: white space is
// skipped, then an optional sign and decimal digits. Returns answered, or
// a status after a diagnostic on err: not_grid when the input ends early,
// or a number is negative, exceeds 2147483647 or is not a decimal integer
// (then the text found is quoted); beyond when a read fails.
//
// Of in it takes what the question used, as parse.h tells, before any
// diagnostic is written; and of what follows, as little as in allows, as
// take.h tells: nothing where it can seek or be looked at ahead, the rest
// of a message on a message socket, else the one byte that ends the
// question.
int read(int in, int err, std::string_view prog, std::int32_t &m,
         std::int32_t &n);

// Writes line(prog, message) to err whole, in one write unless the system
// takes only a part of it, so that lines of processes sharing one stderr
// do not mix, and returns s.
int refuse(int err, std::string_view prog, status s, std::string_view message);

// Writes count in decimal and an end of line to out, whole, in one write
// unless the system takes only a part of it. Returns answered, or beyond
// after a diagnostic when the line could not be written.
int write(int out, int err, std::string_view prog, std::int64_t count);
int write(int out, int err, std::string_view prog, std::int32_t count);

// The line "prog: message" with this system's line end ("\r\n" on
// Windows, "\n" elsewhere), whole.
std::string line(std::string_view prog, std::string_view message);

// Each program's run (binomial::run, recursive::run) answers one question:
// it reads the grid size from descriptor in as read does, writes the count
// line to out as write does, or a diagnostic to err, and returns the exit
// status. Not reentrant: the question is read into one static buffer, and
// the recursive count takes the one stack that may run at a time; not for a
// signal handler.

} // namespace console

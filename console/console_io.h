// SPDX-License-Identifier: MIT
// What the exchange takes of the operating system: reading a question from
// a descriptor without taking what follows it, and writing a line whole.
// One implementation for each kind of system, chosen by the build.
//
// Descriptors are those of POSIX, or on Windows those of the C runtime,
// whose system handles are read and written directly, in binary. Neither
// function is reentrant or safe in a signal handler, and each may wait as
// long as its descriptor gives no data or takes none.
#pragma once

#include "parse.h"

#include <string>
#include <string_view>

namespace console::io {

// The end of a line here: "\r\n" on Windows, "\n" elsewhere.
extern const std::string_view eol;

// Whether a Ctrl-Z where a number is due ends the input, as it did in the
// text mode of the Windows C runtime.
extern const bool ctrl_z_ends;

// Reads from in until q is done or the input ends, and takes from in what
// q used, and no more where the system allows:
//
// - a descriptor that can seek, such as a regular file: read in blocks,
//   then set back to just after what q used, before this returns;
// - a pipe on Linux: looked at ahead without taking, through tee(2) into a
//   pipe of its own, then read exactly as far as q used;
// - a stream socket: looked at with recv(MSG_PEEK), then read so far;
// - a pipe on Windows: looked at with PeekNamedPipe, then read so far; but
//   when it is empty, a byte is read, waiting for it;
// - anything else (a terminal, a console, a pipe on other systems): read a
//   byte at a time, so that the byte after what q used is taken too.
//
// A read that is interrupted is made again; one that would block waits
// until the descriptor has data. Returns an empty string, or the system's
// reason why in could not be read, such as "Is a directory"; then q may
// not be done, and what was taken is not given back.
std::string take(int in, question &q);

// Writes line to out, all of it, in as few writes as the system allows:
// one, unless it takes only a part. A write that is interrupted is made
// again, and one that would block waits until out takes data. Returns an
// empty string, or the system's reason why out could not be written, such
// as "Broken pipe". On POSIX, a reader that has gone raises SIGPIPE as any
// write does.
std::string put(int out, std::string_view line);

} // namespace console::io

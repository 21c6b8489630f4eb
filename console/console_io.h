// SPDX-License-Identifier: MIT
// What the exchange takes of the operating system: what kind of thing a
// descriptor is, and a few ways to read it, to look at it without taking,
// and to write it. take.cpp holds the one policy over them; each kind of
// system has a file of its own, chosen by the build.
//
// Descriptors are those of POSIX, or on Windows those of the C runtime,
// whose system handles are read and written directly, in binary. None of
// these functions is reentrant or safe in a signal handler: between open
// and close, one descriptor at a time is read. Each may wait as long as its
// descriptor gives no data or takes none.
//
// Every function that can fail returns -1, or false, and leaves the
// system's reason for last_error(). A call that is interrupted is made again;
// one on a descriptor in the no-wait mode that has nothing yet waits until
// it has, without taking anything. Where the system cannot tell when data
// comes (an anonymous pipe on Windows; on POSIX, poll(2) denied, or a
// socket whose error queue holds a report that no read clears), the wait
// is a pause, as pause() below gives it, so that it neither spins nor
// waits for ever.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace console::io {

// The pause that follows a pause of ms milliseconds where the system cannot
// tell when data comes: the first is 1 ms, and each doubles, up to 16 ms.
// Data that comes during a pause is then seen at most 16 ms late, well
// below what a person at a terminal notices and small beside starting a
// process, while a reader that waits long wakes about 60 times a second,
// too seldom to show in the system's load.
inline constexpr int first_pause = 1;
constexpr int after(int ms) { return std::min(ms * 2, 16); }

// The end of a line here: "\r\n" on Windows, "\n" elsewhere.
extern const std::string_view eol;

// Whether a Ctrl-Z where a number is due ends the input, as it did in the
// text mode of the Windows C runtime.
extern const bool ctrl_z_ends;

// How a descriptor can be read so that what follows the question stays for
// the next reader.
enum class way {
  seek,     // read in blocks, then set back to just after what was used
  look,     // looked at ahead without taking, then read as far as used
  messages, // a message at a time, each looked at whole; a message that
            // is used, even in part, is taken whole
  blind,    // a message at a time, each read whole without a look first,
            // so that a message that only ends the question is taken too
  bytes,    // a byte at a time, so that one byte past the question is taken
};

// Readies in to be read, and returns the best way it can be read: a
// regular file can seek; a pipe on Linux, a stream socket and a pipe on
// Windows can be looked at, a message pipe of Windows included, whose look
// shows the message at its front and whose short read leaves the rest of
// that message in the pipe; a datagram or sequenced-packet socket is read
// a message at a time, looked at first unless the caller has set its
// peeks to move (SO_PEEK_OFF); anything else (a terminal, a console, a
// stream socket whose peeks move, a pipe on macOS) a byte at a time.
//
// A pipe on Linux is looked at through tee(2) into a pipe of this file's
// own (tee.h), made here, if need be above the soft limit on open files
// where the hard one allows. Where no descriptor is left for it, the pipe is
// read a byte at a time; a pipe in packet mode, which its reader cannot tell
// from another, would lose the rest of each packet so, and a read that loses
// any fails with the reason that the pipe aside could not be made.
way open(int in);

// Releases what open took for in.
void close(int in);

// Shows the front of in without taking it: at least one byte, unless the
// input has ended; on a message descriptor, the next message, which to
// must have room for. Returns how many bytes were put into to, or 0 at the
// end of the input, which an empty message at the front of a Windows
// message pipe is too, and stays.
long look(int in, std::span<char> to);

// Takes at most to.size() bytes from in into to, or on a message
// descriptor the next message, whole, even where to holds only its front,
// and the rest of it is lost. Returns how many bytes were put into to, or
// 0 at the end of the input.
long read(int in, std::span<char> to);

// The size of the next message of a message descriptor, waiting for one,
// without taking it, or on macOS and the BSDs, whose FIONREAD tells all
// that a datagram socket holds, no less than it (built, not run here);
// 0 at the end of the input. An empty message ends the
// input too, as a reader cannot tell the two apart on every kind of
// socket.
long next(int in);

// Sets in back by bytes, which were read from it last; for way::seek.
bool back(int in, std::size_t bytes);

// Writes line to out, all of it, in as few writes as the system allows:
// one, unless it takes only a part. Returns false where out could not be
// written. To a regular file (a disk file on Windows), the line goes whole
// or not at all wherever the system lets it be told: its room is reserved
// first where the file system can, and a write that fails part-way is
// undone, where the file has grown by the line's bytes alone; a line that
// would pass the limit on file sizes (RLIMIT_FSIZE) is refused with EFBIG
// unwritten. On Windows a handle opened for overlapped I/O is written
// through an OVERLAPPED structure and a wait, and one opened without
// buffering is refused unwritten, as it takes whole sectors alone. On
// POSIX, a reader that has gone raises SIGPIPE as any write does.
bool put(int out, std::string_view line);

// Whether in, as open found it, must be read a byte at a time with each
// read watched for a message, or a packet of a pipe, lost in part: where
// no pipe aside could be made, a look at a pipe was denied, or the system
// would not say what in is. A pipe in packet mode, or a socket whose kind
// is hidden, cannot be told from a stream otherwise. Never on Windows,
// which tells what every handle is.
bool watched();

// front's answer where in counts no bytes, and so keeps no bounds.
inline constexpr long uncounted = -2;

// For a watched read: the bytes that the next read of in takes from,
// waiting for some, without taking any. On a socket, its next message
// whole, as a peek with MSG_TRUNC gives it (a stream gives no more than
// one byte); on a pipe, all that it holds. 0 at the end of the input, -1
// where in fails, uncounted where in is neither.
long front(int in);

// For a watched read, after it: how much of what front counted in still
// holds, without waiting: on a socket 0, as a read takes its message
// whole; on a pipe, all that it holds now; -1 where that cannot be told.
long left(int in);

// Fails a watched read that lost a part, with the reason why in is
// watched; returns -1.
long lost();

// Whether the last call above that failed was a look that the system
// lacks or denies (on POSIX, tee(2) or recv(2) with MSG_PEEK failing with
// ENOSYS, EPERM or EINVAL, as a sandbox's filter may make them): nothing
// was taken, and in can still be read without a look. The reading of a
// pipe is then watched for lost packets, as where no pipe aside can be
// made.
bool denied();

// The system's reason why the last call above failed, such as "Is a
// directory" or "Broken pipe".
std::string last_error();

} // namespace console::io

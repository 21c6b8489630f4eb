// SPDX-License-Identifier: MIT
// What the exchange takes of the operating system: what kind of thing a
// descriptor is, and a few ways to read it, to look at it without taking,
// and to write it. take.cpp holds the one policy over them; each kind of
// system has a file of its own, chosen by the build.
//
// Descriptors are those of POSIX, or on Windows those of the C runtime,
// whose system handles are read and written directly, in binary. None of
// these functions is reentrant or safe in a signal handler: between open
// and close, one reader at a time is read. Each may wait as long as its
// descriptor gives no data or takes none.
//
// Every function that can fail returns -1, or false, and leaves the
// system's reason for last_error(). A call that is interrupted, or on a
// descriptor in the no-wait mode that has nothing yet, is made again: at
// once a few times in a row, then after the pause below, so that a call
// that the system fails so for ever (as a sandbox's filter can) neither
// spins nor ends the wait. Where the system cannot tell when data comes
// (an anonymous pipe on Windows; on POSIX, poll(2) denied, or a socket
// whose error queue holds a report that no read clears), the wait is that
// pause too.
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

// How many times in a row a call that failed at once (interrupted, or
// nothing yet where poll said there was) is made again without a pause.
inline constexpr int quick_tries = 8;

// Sleeps for ms milliseconds, then sets ms to after(ms): the wait where the
// system cannot tell when data comes. Keeps the system's last error (errno
// on POSIX); an interruption only shortens it. Reentrant, and on POSIX
// async-signal-safe (nanosleep), so that a signal handler may wait so.
void pause(int &ms);

// The retries of one call that failed at once: quick_tries of them in a
// row without a pause, then each after the pause. Reentrant and
// async-signal-safe as pause is.
struct retries {
  int ms = first_pause;
  int made = 0;
  void operator()() {
    if (++made > quick_tries)
      pause(ms);
  }
};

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

// One descriptor being read, and all that decides how: what open found it
// to be, and what the reading has met since. Nothing else carries from one
// call below to the next but the last error.
struct reader {
  int in = -1;          // the descriptor
  way how = way::bytes; // the way it is read now
  // Why a read of part of a unit (a message, a pipe's packet) could lose
  // the rest unseen, as the system's error that kept the unit's bounds
  // from being told or looked at; 0 where nothing can be lost so. Where it
  // is not 0, each read takes one byte, watched (read below).
  int watch = 0;
  // Whether in may hold a pipe's packets, which no call tells apart from a
  // stream: a pipe's look that is denied leaves its reading watched.
  bool packets = false;
  // The error of the look that the system lacks or denies, which failed
  // last having taken nothing; 0 where none did.
  int denied = 0;
  // Whether reads must be aligned in memory, offset and size: a file
  // opened with O_DIRECT, or on Windows FILE_FLAG_NO_BUFFERING.
  bool aligned = false;
  // POSIX: the pipe that tee(2) copies into while a pipe is looked at.
  int aside[2] = {-1, -1};
  // POSIX: the most that a look at a pipe shows, half of what the pipe
  // holds, so that its writer can fill the other half while the look is
  // read; 0 for no bound.
  std::size_t look_most = 0;
  // POSIX: whether a wait for data must poll now and then: poll(2) on a
  // stream socket whose caller set SO_RCVLOWAT above 1 waits for that
  // many bytes, which may never come.
  bool low_water = false;
  // Windows: the event that a read through an OVERLAPPED structure
  // signals, and whether in is read through one.
  void *event = nullptr;
  bool overlapped = false;
  // Windows: whether in is a socket, read with Winsock's calls, which open
  // started for it and close ends.
  bool socket = false;
  // Windows: whether in is a message pipe, whose read of part of a message
  // leaves the rest of it in the pipe (ERROR_MORE_DATA); on any other
  // handle, a read that says so took a unit in part and lost the rest.
  bool rest_kept = false;
};

// Readies in to be read and returns its reader, with the best way it can
// be read, decided from what the system tells of in:
// - a regular file or a disk that seeks: seek;
// - a socket, which tells its type even where its kind is hidden: a
//   stream is looked at, unless the caller has set its peeks to move
//   (SO_PEEK_OFF), when it is read a byte at a time; any other type is
//   read a message at a time, looked at first where peeks stay. On
//   Windows, where GetFileType calls a socket a pipe, a handle is a socket
//   where Winsock, started here, tells its type (SO_TYPE), and is read
//   with Winsock's calls;
// - a pipe: on Linux looked at through tee(2) into a pipe of this file's
//   own (tee.h), made here, if need be above the soft limit on open files
//   where the hard one allows; on Windows looked at with PeekNamedPipe, a
//   message pipe included, whose look shows the message at its front and
//   whose short read leaves the rest of that message in the pipe; else a
//   byte at a time, watched, as a pipe in packet mode cannot be told;
// - a terminal or a console: a byte at a time;
// - anything else, or what the system will not describe: a byte at a
//   time, watched; on Windows, where the read itself tells a unit taken
//   in part (ERROR_MORE_DATA, which on any handle but a message pipe's
//   fails the read), or refuses a buffer too small for one.
reader open(int in);

// Releases what open took for r: on Windows, its event, and Winsock where
// open started it.
void close(reader &r);

// Shows the front of r without taking it: at least one byte, unless the
// input has ended; on a message descriptor, the next message, which to
// must have room for. Returns how many bytes were put into to, or 0 at the
// end of the input, which an empty message at the front of a Windows
// message pipe is too, and stays. Where the system lacks or denies the
// look, fails with r.denied set to why: nothing was taken.
long look(reader &r, std::span<char> to);

// Takes at most to.size() bytes from r into to, or on a message
// descriptor the next message, whole, even where to holds only its front,
// and the rest of it is lost. Returns how many bytes were put into to, or
// 0 at the end of the input.
//
// Where r.watch is set, takes one byte, and fails rather than give it
// where the read took a unit in part, so that the rest was lost: a
// socket's message, as recvmsg(2) tells with MSG_TRUNC in its flags, on
// every system (macOS, whose recv takes MSG_TRUNC only as such an output
// flag, never as an input flag, as xnu's bsd/kern/uipc_socket.c shows,
// and so peeks at no message's size with it; built, not run here);
// a pipe's packet, or anything else that counts what it holds (FIONREAD),
// where the read took fewer bytes than were held and left fewer than it
// did not take. The failure's reason is r.watch. Where r neither is a
// socket nor counts what it holds, no read of it can be watched: a read
// that does not show the end fails with the reason the count gave.
long read(reader &r, std::span<char> to);

// The size of the next message of a message descriptor, waiting for one,
// without taking it; 0 at the end of the input. Linux tells it with
// FIONREAD, or a peek with MSG_TRUNC; macOS with SO_NREAD, as its
// sources (xnu's bsd/kern/uipc_socket.c) give it for the first datagram
// (built, not run here); the other BSDs' FIONREAD tells all that a
// datagram socket holds, no less than it, and so may Windows's
// ioctlsocket FIONREAD, which wine answers with the first datagram's. An
// empty message ends the input too, as a reader cannot tell the two apart
// on every kind of socket.
long next(reader &r);

// Sets r back by bytes, which were read from it last; for way::seek.
bool back(reader &r, std::size_t bytes);

// Writes text, a line, to out, all of it, in as few writes as the system
// allows: one, unless it takes only a part. Returns false where out could
// not be written. To a regular file (a disk file on Windows), the line goes
// whole or not at all wherever the system lets it be told: its room is reserved
// first where the file system can, and a write that fails part-way is
// undone, where the file has grown by the line's bytes alone; a line that
// would pass the limit on file sizes (RLIMIT_FSIZE) is refused with EFBIG
// unwritten. On Windows a handle opened for overlapped I/O is written
// through an OVERLAPPED structure and a wait, and one opened without
// buffering is refused unwritten, as it takes whole sectors alone. On
// POSIX, a reader that has gone raises SIGPIPE as any write does.
bool put(int out, std::string_view text);

// The system's reason why the last call above failed, such as "Is a
// directory" or "Broken pipe".
std::string last_error();

} // namespace console::io

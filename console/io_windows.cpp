// SPDX-License-Identifier: MIT
// The exchange on Windows: the system handles behind the C runtime's
// descriptors, read with ReadFile through an OVERLAPPED structure and a
// wait, looked at with PeekNamedPipe, set back with SetFilePointerEx and
// written with WriteFile, in binary, so that no line end is translated and
// no byte is read ahead; a socket is read with Winsock's own calls (recv,
// select, ioctlsocket), as the socket it is; a handle opened for
// overlapped I/O is written as it is read, and a line that a disk file
// takes only in part is undone with SetFileInformationByHandle.
//
// Winsock's header comes before windows.h.
#include <winsock2.h>

#include "aligned.h"
#include "console_io.h"
#include "reasons.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <io.h>
#include <windows.h>
#include <winternl.h>

namespace console::io {

const std::string_view eol = "\r\n";
const bool ctrl_z_ends = true;

namespace {

DWORD last = 0; // the system's error of the last failure

// Fails with the system's error e: -1 for a call that returns a count, false
// for one that returns whether it succeeded.
long failed(DWORD e) {
  last = e;
  return -1;
}
bool fails(DWORD e) {
  last = e;
  return false;
}

// The system handle behind the C runtime's descriptor fd, which the runtime
// gives as an integer; where there is none, nullptr, and the last failure
// is ERROR_INVALID_HANDLE.
HANDLE handle(int fd) {
  auto *const h = reinterpret_cast<HANDLE>( // NOLINT(performance-no-int-to-ptr)
      _get_osfhandle(fd));
  if (h != INVALID_HANDLE_VALUE)
    return h;
  last = ERROR_INVALID_HANDLE;
  return nullptr;
}

// Whether e, from a pipe, says that its writer has gone after all that it
// wrote was read: it closed its end, or, as the server of a named pipe,
// disconnected it.
bool gone(DWORD e) {
  return e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED;
}

// Whether h is a directory, which ReadFile refuses as it does any call that
// has no meaning for a handle.
bool directory(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(h, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The head of what FSCTL_PIPE_PEEK gives back, FILE_PIPE_PEEK_BUFFER of
// [MS-FSCC] less its data.
struct peeked {
  ULONG state;    // FILE_PIPE_CLOSING_STATE once the other end has closed
  ULONG ready;    // the bytes that the pipe holds
  ULONG messages; // the messages that it holds, of a message pipe
  ULONG length;   // the bytes of the message at its front
};
constexpr ULONG closing = 4; // FILE_PIPE_CLOSING_STATE
constexpr ULONG peek_code =
    CTL_CODE(FILE_DEVICE_NAMED_PIPE, 3, METHOD_BUFFERED, FILE_READ_DATA);

// Whether a pipe that shows no byte holds empty messages alone, which
// PeekNamedPipe cannot tell from nothing: the system counts them, or the
// writer has closed the pipe and it is not yet broken. Either way the
// input ends there.
bool only_empty(HANDLE h, HANDLE event) {
  peeked p{};
  IO_STATUS_BLOCK io{};
  const NTSTATUS s = NtFsControlFile(h, event, nullptr, nullptr, &io, peek_code,
                                     nullptr, 0, &p, sizeof p);
  // A peek completes at once; were it ever to wait, io and p must outlive
  // it.
  if (s == STATUS_PENDING)
    (void)WaitForSingleObject(event != nullptr ? event : h, INFINITE);
  // The head alone, even where data follows it; a peek that fails says
  // why at the next PeekNamedPipe.
  if (io.Information < sizeof p)
    return false;
  return p.ready == 0 && (p.messages > 0 || p.state == closing);
}

// One ReadFile of h into to through an OVERLAPPED structure at offset,
// which a pipe ignores, and a wait for it. A read through one suits any
// handle, and one opened for overlapped I/O needs it; on such a handle it
// does not move the file position. Returns 0 or the system's error, and
// the bytes read in got, which ERROR_MORE_DATA also has.
DWORD read_at(const reader &r, HANDLE h, std::span<char> to, LONGLONG offset,
              DWORD &got) {
  got = 0;
  OVERLAPPED o{};
  o.Offset = DWORD(offset);
  o.OffsetHigh = DWORD(offset >> 32);
  // The low bit keeps the read from a completion port that the handle may
  // be bound to, in the process that made it.
  o.hEvent = r.event == nullptr ? nullptr
                                : reinterpret_cast<HANDLE>( // NOLINT
                                      reinterpret_cast<ULONG_PTR>(r.event) | 1);
  if (!ReadFile(h, to.data(), DWORD(to.size()), nullptr, &o)) {
    const DWORD e = GetLastError();
    // Any other error came before the read began, which signals nothing.
    if (e != ERROR_IO_PENDING && e != ERROR_MORE_DATA)
      return e;
  }
  return GetOverlappedResult(h, &o, &got, TRUE) ? 0 : GetLastError();
}

// One ReadFile of h, read as r says, into to: through an OVERLAPPED
// structure and a wait for a disk file or a pipe, at the file position of
// a disk file, which is then moved past what was read; directly for
// anything else. Returns 0 or the system's error, and the bytes read in
// got, which ERROR_MORE_DATA also has: a message longer than to, whose
// front was read.
DWORD read_once(const reader &r, HANDLE h, std::span<char> to, DWORD &got) {
  got = 0;
  if (!r.overlapped)
    return ReadFile(h, to.data(), DWORD(to.size()), &got, nullptr)
               ? 0
               : GetLastError();
  if (r.how != way::seek)
    return read_at(r, h, to, 0, got);
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(h, at, &at, FILE_CURRENT))
    return GetLastError();
  const DWORD e = read_at(r, h, to, at.QuadPart, got);
  at.QuadPart += got;
  if (e == 0 && !SetFilePointerEx(h, at, nullptr, FILE_BEGIN))
    return GetLastError();
  return e;
}

// What a handle asks of its reads and writes: a disk file's are placed at
// its file position, one opened for overlapped I/O
// (FILE_FLAG_OVERLAPPED) is written through an OVERLAPPED structure and a
// wait, as it takes no other write, and a disk file opened without
// buffering (FILE_FLAG_NO_BUFFERING) gives and takes whole sectors alone. Its
// file mode tells the last two (NtQueryInformationFile); where it will not, the
// handle is taken as a plain one.
struct modes {
  bool disk = false;
  bool overlapped = false;
  bool unbuffered = false;
};

modes modes_of(HANDLE h) {
  modes s;
  s.disk = GetFileType(h) == FILE_TYPE_DISK;
  FILE_MODE_INFORMATION mode{};
  IO_STATUS_BLOCK io{};
  if (NtQueryInformationFile(h, &io, &mode, sizeof mode, FileModeInformation) <
      0)
    return s;
  const ULONG synchronous =
      FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT;
  s.overlapped = (mode.Mode & synchronous) == 0;
  s.unbuffered = s.disk && (mode.Mode & FILE_NO_INTERMEDIATE_BUFFERING) != 0;
  return s;
}

// One WriteFile of text, or of its first GiB, to h: on a handle opened for
// overlapped I/O, through an OVERLAPPED structure that signals done, at
// the file position of a disk file, which is then moved past what was
// written as a plain write moves it, or at 0 for anything else (a pipe, a
// socket), and a wait for it; directly otherwise. Returns 0 or the
// system's error, and the bytes written in wrote.
DWORD put_once(HANDLE h, const modes &s, HANDLE done, std::string_view text,
               DWORD &wrote) {
  wrote = 0;
  const auto size = DWORD(std::min<std::size_t>(text.size(), 1U << 30));
  if (!s.overlapped)
    return WriteFile(h, text.data(), size, &wrote, nullptr) ? 0
                                                            : GetLastError();
  LARGE_INTEGER at{};
  if (s.disk && !SetFilePointerEx(h, at, &at, FILE_CURRENT))
    return GetLastError();
  OVERLAPPED o{};
  o.Offset = at.LowPart;
  o.OffsetHigh = DWORD(at.HighPart);
  o.hEvent = reinterpret_cast<HANDLE>( // NOLINT(performance-no-int-to-ptr)
      reinterpret_cast<ULONG_PTR>(done) | 1);
  if (!WriteFile(h, text.data(), size, nullptr, &o) &&
      GetLastError() != ERROR_IO_PENDING)
    return GetLastError(); // nothing began, so nothing signals
  const DWORD e = GetOverlappedResult(h, &o, &wrote, TRUE) ? 0 : GetLastError();
  if (s.disk && wrote > 0) {
    at.QuadPart += wrote;
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && e == 0)
      return GetLastError();
  }
  return e;
}

// After a write to the disk file h that failed once written bytes of the
// line were in, sets its end of file and file position back to size and
// from, as they were before the line, where those bytes are surely the
// line's alone: the file has grown by them and no more. A line written
// over data, or beside another writer's, stays. Nothing is reserved before
// the write: the room of a file is set for the whole of it
// (FileAllocationInfo), and set below the end of a file that another
// writer has grown meanwhile, it would cut that writer's data.
void undo(HANDLE h, LARGE_INTEGER size, LARGE_INTEGER from,
          std::size_t written) {
  LARGE_INTEGER now{};
  FILE_END_OF_FILE_INFO eof{size};
  if (GetFileSizeEx(h, &now) &&
      now.QuadPart == size.QuadPart + LONGLONG(written) &&
      SetFileInformationByHandle(h, FileEndOfFileInfo, &eof, sizeof eof))
    (void)SetFilePointerEx(h, from, nullptr, FILE_BEGIN);
}

// Reads from a disk file opened with FILE_FLAG_NO_BUFFERING as a plain read
// would, with a read aligned as aligned.h says, as the system requires of
// such a handle (4 KiB is a multiple of every disk's sector size), which
// then leaves the file position just after what to was given. Written
// from the system's documentation of FILE_FLAG_NO_BUFFERING; wine does not
// hold a read to the alignment, so the tests here run it without showing
// that it is aligned.
long read_aligned(const reader &r, HANDLE h, std::span<char> to) {
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(h, at, &at, FILE_CURRENT))
    return failed(GetLastError());
  const aligned::window w = aligned::around(at.QuadPart, to.size());
  DWORD got = 0;
  const DWORD e = read_at(r, h, {aligned::block, w.size}, w.from, got);
  if (e == ERROR_HANDLE_EOF)
    return 0;
  if (e != 0)
    return failed(e);
  const std::size_t n = aligned::copied(w, got, to);
  at.QuadPart += LONGLONG(n);
  if (n > 0 && !SetFilePointerEx(h, at, nullptr, FILE_BEGIN))
    return failed(GetLastError());
  return long(n);
}
// Whether h is a pipe of messages, where a read of part of a message leaves
// the rest of it in the pipe (ERROR_MORE_DATA); on any other handle that
// error means a unit read in part, whose rest is lost.
bool message_pipe(HANDLE h) {
  DWORD flags = 0;
  return GetNamedPipeInfo(h, &flags, nullptr, nullptr, nullptr) &&
         (flags & PIPE_TYPE_MESSAGE) != 0;
}

// The socket that h is, as Winsock names it.
SOCKET socket_of(HANDLE h) {
  return reinterpret_cast<SOCKET>(h); // NOLINT(performance-no-int-to-ptr)
}

// Whether a socket's call failed only for now: interrupted, or nothing yet
// on a socket in the no-wait mode.
bool for_now(int e) {
  return e == WSAEWOULDBLOCK || e == WSAEINTR || e == WSAEINPROGRESS;
}

// Waits until s may be read, as select tells; a select that fails leaves
// the wait to the retries' pause.
void until_readable(SOCKET s) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(s, &ready);
  (void)select(0, &ready, nullptr, nullptr, nullptr);
}

// Makes call on s until it neither is interrupted nor would block, waiting
// for s to be readable where it would, and returns what it last returned,
// or -1 after failed().
template <typename Call> long again(SOCKET s, Call call) {
  for (retries retry;;) {
    const int got = call();
    if (got >= 0)
      return got;
    const int e = WSAGetLastError();
    if (!for_now(e))
      return failed(DWORD(e));
    retry();
    until_readable(s);
  }
}

// The type of the socket s (SO_TYPE), or 0 where s is no socket. Winsock
// may not know a socket that this process inherited, as wine's answers
// getsockopt only for those made in the process: the type of such a one
// is that of a duplicate of it, which WSADuplicateSocket describes and
// which is then made and closed again, so that nothing of it is left.
int type_of(SOCKET s) {
  int type = 0;
  int size = sizeof type;
  if (getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&type),
                 &size) == 0)
    return type;
  WSAPROTOCOL_INFOA info{};
  if (WSADuplicateSocketA(s, GetCurrentProcessId(), &info) != 0)
    return 0;
  const SOCKET copy = WSASocketA(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO,
                                 FROM_PROTOCOL_INFO, &info, 0, 0);
  if (copy != INVALID_SOCKET)
    (void)closesocket(copy);
  return info.iSocketType;
}

// Whether h is a socket, which GetFileType calls a pipe: then r reads it
// with Winsock, started here for it, a stream looked at and any other type
// a message at a time.
bool socketed(reader &r, HANDLE h) {
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
    return false;
  const int type = type_of(socket_of(h));
  if (type == 0) {
    (void)WSACleanup();
    return false;
  }
  r.socket = true;
  r.how = type == SOCK_STREAM ? way::look : way::messages;
  return true;
}

} // namespace

// An anonymous pipe tells no one when data comes, so an empty one is
// looked at again after each pause.
void pause(int &ms) {
  const DWORD e = GetLastError();
  Sleep(DWORD(ms));
  ms = after(ms);
  SetLastError(e);
}

reader open(int in) {
  reader r;
  r.in = in;
  HANDLE h = handle(in);
  if (h == nullptr)
    return r; // read tells why
  const DWORD type = GetFileType(h);
  // A console's reads take bytes and lose none.
  if (type == FILE_TYPE_CHAR)
    return r;
  if (type != FILE_TYPE_DISK && socketed(r, h))
    return r;
  r.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  r.overlapped = true;
  if (type == FILE_TYPE_DISK) {
    r.how = way::seek;
    r.aligned = modes_of(h).unbuffered;
    return r;
  }
  DWORD ready = 0;
  const DWORD e = PeekNamedPipe(h, nullptr, 0, nullptr, &ready, nullptr)
                      ? 0
                      : GetLastError();
  if (e == 0 || gone(e)) {
    r.how = way::look;
    r.rest_kept = message_pipe(h);
    return r;
  }
  // Neither a pipe that can be looked at nor a socket (a mailslot, a pipe
  // that wine makes of a POSIX one): read a byte at a time, watched by the
  // read itself, which tells a unit taken in part (ERROR_MORE_DATA), or
  // refuses a buffer too small for one (a mailslot's
  // ERROR_INSUFFICIENT_BUFFER).
  r.watch = int(e);
  return r;
}

void close(reader &r) {
  if (r.event != nullptr)
    CloseHandle(r.event);
  r.event = nullptr;
  if (r.socket)
    (void)WSACleanup();
  r.socket = false;
}

long look(reader &r, std::span<char> to) {
  HANDLE h = handle(r.in);
  if (h == nullptr)
    return -1;
  if (r.socket) {
    const SOCKET s = socket_of(h);
    // Of a message socket, the next message, which to has room for.
    const long got =
        again(s, [&] { return recv(s, to.data(), int(to.size()), MSG_PEEK); });
    if (got < 0 && (last == WSAEOPNOTSUPP || last == WSAEACCES))
      r.denied = int(last);
    return got;
  }
  for (int ms = first_pause;; pause(ms)) {
    DWORD got = 0;
    DWORD ready = 0;
    // Of a message pipe, the front of the message at its front alone.
    if (!PeekNamedPipe(h, to.data(), DWORD(to.size()), &got, &ready, nullptr)) {
      const DWORD e = GetLastError();
      return gone(e) ? 0 : failed(e);
    }
    if (got > 0)
      return long(got);
    // Bytes that the peek does not show lie behind an empty message: as
    // on a message socket, it ends the input, and stays for the next
    // reader.
    if (ready > 0 || only_empty(h, r.event))
      return 0;
  }
}

long read(reader &r, std::span<char> to) {
  HANDLE h = handle(r.in);
  if (h == nullptr)
    return -1;
  if (r.socket) {
    const SOCKET s = socket_of(h);
    // A message longer than to fails with WSAEMSGSIZE, its rest lost.
    return again(s, [&] { return recv(s, to.data(), int(to.size()), 0); });
  }
  if (r.aligned)
    return read_aligned(r, h, to);
  if (r.watch != 0)
    to = to.first(1);
  for (int ms = first_pause;; pause(ms)) {
    DWORD got = 0;
    const DWORD e = read_once(r, h, to, got);
    // A message pipe keeps the rest of a message read in part; on anything
    // else, the rest of what the read took in part is lost.
    if (e == ERROR_MORE_DATA)
      return r.rest_kept ? long(got) : failed(e);
    if (e == 0)
      return long(got);
    // The end of the input, a pipe whose writer has gone included.
    if (gone(e) || e == ERROR_HANDLE_EOF)
      return 0;
    if (e == ERROR_INVALID_FUNCTION && directory(h))
      return failed(ERROR_DIRECTORY);
    // Else only a pipe in the no-wait mode that has nothing yet is waited
    // on.
    if (e != ERROR_NO_DATA)
      return failed(e);
  }
}

long next(reader &r) {
  HANDLE h = handle(r.in);
  if (h == nullptr)
    return -1;
  if (!r.socket)
    return failed(ERROR_NOT_SUPPORTED);
  const SOCKET s = socket_of(h);
  // FIONREAD tells the size of the next datagram, or where a system counts
  // all that the socket holds, no less: room enough either way. It tells 0
  // of an empty datagram and of none, which a peek then tells apart,
  // waiting for one.
  for (bool shown = false;;) {
    u_long size = 0;
    if (ioctlsocket(s, FIONREAD, &size) != 0)
      return failed(DWORD(WSAGetLastError()));
    if (size > 0)
      return long(std::min<u_long>(size, 1UL << 30));
    // A socket that shows a message but counts none cannot give its size.
    if (shown)
      return failed(WSAEOPNOTSUPP);
    char c = 0;
    const long got = again(s, [&] {
      const int n = recv(s, &c, 1, MSG_PEEK);
      return n < 0 && WSAGetLastError() == WSAEMSGSIZE ? 1 : n;
    });
    if (got <= 0)
      return got; // an empty datagram, or the read's error
    shown = true;
  }
}

bool back(reader &r, std::size_t bytes) {
  LARGE_INTEGER by{};
  by.QuadPart = -static_cast<LONGLONG>(bytes);
  HANDLE h = handle(r.in);
  if (h == nullptr)
    return false;
  return SetFilePointerEx(h, by, nullptr, FILE_CURRENT) ||
         fails(GetLastError());
}

bool put(int out, std::string_view text) {
  HANDLE h = handle(out);
  if (h == nullptr)
    return false;
  const modes s = modes_of(h);
  // Whole sectors alone, aligned in memory and on the disk: no line is. So
  // the documentation says; wine keeps the flag but takes any write, so
  // that only this refusal, never the system's own, is run here.
  if (s.unbuffered)
    return fails(ERROR_INVALID_PARAMETER);
  LARGE_INTEGER size{};
  LARGE_INTEGER from{};
  const bool undoable =
      s.disk && GetFileSizeEx(h, &size) &&
      SetFilePointerEx(h, LARGE_INTEGER{}, &from, FILE_CURRENT);
  // The event that an overlapped write signals; the low bit keeps the
  // write from a completion port that the handle may be bound to.
  HANDLE done = nullptr;
  if (s.overlapped &&
      (done = CreateEventA(nullptr, TRUE, FALSE, nullptr)) == nullptr)
    return fails(GetLastError());
  DWORD e = 0;
  std::size_t written = 0;
  for (int ms = first_pause; e == 0 && written < text.size();) {
    DWORD wrote = 0;
    e = put_once(h, s, done, text.substr(written), wrote);
    // A pipe in the no-wait mode takes nothing while it is full.
    if (e == 0 && wrote == 0)
      pause(ms);
    written += wrote;
  }
  if (done != nullptr)
    CloseHandle(done);
  if (e != 0 && written > 0 && undoable)
    undo(h, size, from, written);
  return e == 0 || fails(e);
}

std::string last_error() { return reason(last); }

} // namespace console::io

// SPDX-License-Identifier: MIT
// The words for a Windows error, one function for every diagnostic that
// gives the system's reason: the exchange's read and write errors, and the
// count's stack that could not be had. Windows only (reasons_windows.cpp),
// so that the stack, which links the console library, says a failure in
// the same words as the exchange.
#pragma once

#include <string>

namespace console::io {

// The words for the error e, a code as GetLastError gives it. Where the
// manual pages name a failure, the C runtime's strerror for the POSIX
// error that stands for it, so that a diagnostic reads as on a POSIX
// system: EPIPE for a pipe whose other end has gone, is being closed or was
// disconnected; ENOSPC for a full disk; EBADF for a bad handle; EACCES;
// EISDIR. For any other code, the system's own message, on one line,
// without its final period; where the system has none, "Unknown error"
// and the code. Never a bare number. Not reentrant (strerror's text) and
// not for a signal or exception handler.
std::string reason(unsigned long e);

} // namespace console::io

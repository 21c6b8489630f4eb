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
// manual pages name a failure, the words of POSIX that they give, so that
// a diagnostic reads alike on every system: "Broken pipe" (a pipe whose
// other end has gone, is being closed or was disconnected), "No space left
// on device", "Bad file descriptor", "Permission denied" and "Is a
// directory". For any other code, the system's own message, on one line,
// without its final period; where the system has none, "Unknown error"
// and the code. Never a bare number. Thread-safe; not for a signal or
// exception handler.
std::string reason(unsigned long e);

} // namespace console::io

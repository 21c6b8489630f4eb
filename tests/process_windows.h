// SPDX-License-Identifier: MIT
// What the Windows harness offers the tests of Windows's own handles beyond
// process.h: a program started on standard handles of the test's making,
// with the test acting while it runs.
#pragma once

#include "process.h"

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

// Starts exe with its arguments on the stdin given, calls meanwhile with
// the process's handle if given, and waits, at most a minute, for exe to
// end; its stdout and stderr are files read back then, unless out or err
// gives one of its own, whose part of the transcript is empty. A program
// still running then is ended, and the call throws.
transcript run_on_handles(const std::string &exe,
                          const std::vector<std::string> &args, HANDLE in,
                          HANDLE out = INVALID_HANDLE_VALUE,
                          const std::function<void(HANDLE)> &meanwhile = {},
                          HANDLE err = INVALID_HANDLE_VALUE);

// Whether process has ended, without waiting.
bool ended(HANDLE process);

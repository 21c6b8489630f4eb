// SPDX-License-Identifier: MIT
// The probe: what this very build's frames of paths take, measured on
// stacks whose tops are watched.
#pragma once

#include "paths.h"

#include <cstdint>
#include <string>

namespace recursive {

// The stack that paths takes in this very build, in bytes: below the frame
// that calls it, down to a shallow depth; and for each further level of
// each of its two calls. An optimising compiler may turn the second call
// into a loop, which takes no stack at all.
struct frames {
  std::int64_t base = 0;
  std::int64_t first = 0;  // per level of paths(i - 1, j)
  std::int64_t second = 0; // per level of paths(i, j - 1)
};

// A function with the signature of paths, whose frames measure takes.
using counter = std::int32_t (*)(std::int32_t, std::int32_t);

// Measures f by running counted (paths, or in a test another) along each
// chain, at two depths, each run on a stack of its own whose top is watched
// from outside the frames; takes well under a millisecond. The watched
// window doubles from 64 KiB while the deeper runs go below it; frames too
// large for three quarters of the probe's stack to watch are taken to fill
// the budget. Returns an empty string, or why the figures cannot be had, as
// a diagnostic's message: the system's reason when the probe's thread
// cannot be started ("cannot start the count's thread: ") or its stack
// cannot be had ("cannot get a stack of 1 MiB: "), or a stack that the
// nested calls leave untouched (one that does not grow down). The probe's
// depths never overflow its stack for frames up to 1 KiB; if they did, the
// overflow line would go to err. Not reentrant.
std::string measure(frames &f, int err = 2, counter counted = paths);

} // namespace recursive

// SPDX-License-Identifier: MIT
// Reading one question from a descriptor, taking no more of it than the
// question used wherever the descriptor allows, so that a program started
// next on the same stdin finds the rest.
#pragma once

#include "parse.h"

#include <string>

namespace console {

// Reads from in until q is done or the input ends, in the way that
// io::open gives for in (console_io.h), and takes from in:
//
// - seek, look: exactly what q used, nothing after it;
// - messages: each message that q used, even in part, whole, so that the
//   rest of the message in which the question ends is lost; a message
//   that q only looked at stays;
// - blind: each message that q looked at, whole;
// - bytes: what q used and the one byte that ended the question; where
//   the reader is watched, a read that took a unit (a message, a packet of
//   a pipe) in part fails with the reason why in is watched, as does one
//   that cannot be watched and does not show the end.
//
// A way whose look the system denies (the reader's denied) gives way to
// the next safer one, from where it stopped: look to bytes, watched where
// in may hold a pipe's packets, and messages to blind. A file that cannot
// be set back to just after what q used fails the read.
//
// Returns an empty string, or the system's reason why in could not be
// read; then q may not be done, and what was taken is not given back. Not
// reentrant: one buffer serves every call.
std::string take(int in, question &q);

} // namespace console

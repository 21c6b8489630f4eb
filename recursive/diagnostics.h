// SPDX-License-Identifier: MIT
// What recursive_paths says of its stack: the program's name, a size in
// MiB, a run that could not be had, and the overflow line.
#pragma once

#include "stack.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace recursive {

// The program's name, which begins each of its diagnostics.
inline constexpr std::string_view prog = "recursive_paths";

// bytes as the diagnostics give a stack size: in MiB, rounded up.
std::string mebibytes(std::int64_t bytes);

// The diagnostic's message when a run of bytes of stack could not run its
// body, as o tells: its thread could not be started, or its stack (or
// another run) stood in the way; empty when it ran.
std::string unable(const stack::result &o, std::int64_t bytes);

// The line that an overflow of the count's stack ends in, whole.
std::string overflow_line();

} // namespace recursive

// SPDX-License-Identifier: MIT
// The stack that the count runs on: asked of the operating system at the
// size the count needs, with an overflow guard below it, so that the depth
// answered hangs neither on the stack limit nor on the layout of the main
// thread's stack. One implementation per platform, chosen by the build.
#pragma once

#include <cstddef>
#include <string>

namespace stack {

// What the guard writes to stderr before it ends the process with status 1.
inline constexpr char overflow_message[] =
    "recursive_paths: the nested calls ran out of stack\n";

// Runs body(data) on a thread of its own whose stack holds at least bytes
// bytes, and waits for it to end. An overflow of that stack writes
// overflow_message and ends the process with status 1. Returns an empty
// string, or the system's reason when the stack or the thread cannot be had.
std::string run(std::size_t bytes, void (*body)(void *), void *data);

} // namespace stack

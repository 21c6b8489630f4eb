// SPDX-License-Identifier: MIT
// recursive_paths: the number of monotone lattice paths across an m-by-n
// grid, counted one path at a time by a plain recursion in 32-bit arithmetic,
// on a stack sized for the grid's nesting.
#pragma once

namespace recursive {

// Runs one question of recursive_paths, as console.h says of each program's
// run. The count runs on the calling thread at once where counts_on_caller
// allows, else on a stack of its own as stack::run gives it (on the calling
// thread where no thread or no memory can be had and its room holds the
// grid); an overflow of its stack ends the process with the overflow line on
// err.
int run(int in, int out, int err);

} // namespace recursive

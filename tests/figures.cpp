// SPDX-License-Identifier: MIT
// Prints the row of the README's table of stack figures for the build that
// it is part of, measured by running it there: the bytes that a level of
// each of the count's two calls takes, and the deepest grids n by 1 and
// 1 by n that recursive_paths answers within its budget. Takes the build's
// name as its one argument; fails when the stack cannot be measured.
#include "deepest.h"
#include "recursive.h"

#include <iostream>
#include <string>

namespace {

// The probe's names, in one place.
using sizes = recursive::frames;
std::string probe(sizes &f) { return recursive::measure(f); }

} // namespace

int main(int argc, char **argv) {
  sizes f;
  if (const std::string why = probe(f); !why.empty()) {
    std::cerr << "figures: cannot measure the stack: " << why << '\n';
    return 1;
  }
  std::cout << "| " << (argc > 1 ? argv[1] : "this build") << " | " << f.first
            << " / " << f.second << " | " << deepest(f, true) << " | "
            << deepest(f, false) << " |\n";
  return 0;
}

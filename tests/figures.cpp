// SPDX-License-Identifier: MIT
// Prints the row of the README's table of stack figures for the build that
// it is part of, measured by running it there: the bytes that a level of
// each of the count's two calls takes, and the deepest grids n by 1 and
// 1 by n that recursive_paths answers within its budget. Takes the build's
// name as its one argument; fails when the stack cannot be measured.
#include "deepest.h"
#include "probe.h"

#include <iostream>
#include <string>

int main(int argc, char **argv) {
  recursive::frames f;
  // The probe's reason may say already that it cannot measure the stack.
  if (const std::string why = recursive::measure(f); !why.empty()) {
    const std::string what = "cannot measure the stack";
    std::cerr << "figures: " << (why.starts_with(what) ? "" : what + ": ")
              << why << '\n';
    return 1;
  }
  std::cout << "| " << (argc > 1 ? argv[1] : "this build") << " | " << f.first
            << " / " << f.second << " | " << deepest(f, true) << " | "
            << deepest(f, false) << " |\n";
  return 0;
}

// SPDX-License-Identifier: MIT
// The recursion alone, built from this one file with a plain compiler
// command, as the yardstick for the speed of recursive_paths.
#include "../recursive/paths.cpp" // NOLINT(bugprone-suspicious-include)

#include <iostream>

int main() {
  std::int32_t m = 0;
  std::int32_t n = 0;
  std::cin >> m >> n;
  std::cout << paths(m, n) << '\n';
}

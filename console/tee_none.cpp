// SPDX-License-Identifier: MIT
// Systems without tee(2): macOS, the BSDs.
#include "tee.h"

#include <cerrno>

namespace console::io::tee {

const bool can = false;

bool open(int (&)[2]) {
  errno = ENOSYS;
  return false;
}

long copy(int, int, std::size_t) {
  errno = ENOSYS;
  return -1;
}

std::size_t capacity(int) { return 0; }

} // namespace console::io::tee

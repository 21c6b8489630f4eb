// SPDX-License-Identifier: MIT
// The wording of what recursive_paths says of its stack.
#include "diagnostics.h"

#include "console.h"

namespace {

constexpr std::int64_t mib = std::int64_t{1} << 20;

} // namespace

std::string recursive::mebibytes(std::int64_t bytes) {
  // Adding mib - 1 before the division rounds any part up: 1048576 bytes give 1 MiB, 1048577 give
  // 2.
  return std::to_string((bytes + mib - 1) / mib) + " MiB";
}

std::string recursive::unable(const stack::result &o, std::int64_t bytes) {
  switch (o.what) {
  case stack::cause::none:
    return {};
  case stack::cause::thread:
    return "cannot start the count's thread: " + o.why;
  // Both causes leave the switch for the shared wording below it, the only one that uses bytes.
  case stack::cause::stack:
  case stack::cause::busy:
    break;
  }
  return "cannot get a stack of " + mebibytes(bytes) + ": " + o.why;
}

std::string recursive::overflow_line() {
  return console::line(prog, "the nested calls ran out of stack");
}

// SPDX-License-Identifier: MIT
// Invariants that hold whatever the input and the system, checked where
// checking is cheap: in debug builds (PATHS_CHECKED, which CMake sets for
// them), a broken one ends the program by abort; every other build, a
// distribution's among them, compiles the check out, so that it costs
// nothing and adds no signal.
#pragma once

#include <cstdlib>

#ifdef PATHS_CHECKED
#define PATHS_CHECK(condition) ((condition) ? void(0) : std::abort())
#else
#define PATHS_CHECK(condition) void(0)
#endif

// SPDX-License-Identifier: MIT
// Counts the calls that paths makes. paths.cpp is compiled for this test
// with -finstrument-functions, which calls the hook below on every entry.
#include "paths.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

long calls = 0;

long calls_of(std::int32_t i, std::int32_t j) {
  calls = 0;
  paths(i, j);
  return calls;
}

TEST(paths_calls, makes_twice_the_count_less_one_calls) {
  struct {
    std::int32_t i, j;
    long want;
  } const cases[] = {
      {0, 0, 1},  {0, 5, 1}, {5, 0, 1},        {2, 3, 19},
      {3, 2, 19}, {1, 4, 9}, {10, 10, 369511}, {1, 1000, 2001},
  };
  for (const auto &c : cases)
    EXPECT_EQ(calls_of(c.i, c.j), c.want) << c.i << " " << c.j;
}

} // namespace

// The compiler's hooks for -finstrument-functions, so the names are theirs.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
__attribute__((no_instrument_function)) void __cyg_profile_func_enter(void *fn,
                                                                      void *) {
  if (fn == reinterpret_cast<void *>(&paths))
    ++calls;
}
__attribute__((no_instrument_function)) void __cyg_profile_func_exit(void *,
                                                                     void *) {}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

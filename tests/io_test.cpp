// SPDX-License-Identifier: MIT
// The one pause of a wait that the system cannot time, held to both of its
// bounds: data seen at most 16 ms late, and a long wait waking no more
// than about 60 times a second.
#include "console_io.h"

#include <gtest/gtest.h>

namespace {

TEST(pause, doubles_from_one_millisecond_up_to_sixteen) {
  int ms = console::io::first_pause;
  EXPECT_EQ(ms, 1);
  int waited = 0;
  for (int i = 0; i < 100; ++i) {
    waited += ms;
    const int next = console::io::after(ms);
    EXPECT_GE(next, ms);
    EXPECT_LE(next, 16);
    ms = next;
  }
  // After the first few, every pause is the longest: 100 pauses sleep
  // 1 + 2 + 4 + 8 + 96 * 16 ms.
  EXPECT_EQ(ms, 16);
  EXPECT_EQ(waited, 15 + 96 * 16);
}

} // namespace

#include "recursive.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

TEST(paths, small_grids) {
  struct {
    std::int32_t i, j, want;
  } const cases[] = {
      {0, 0, 1},        {0, 5, 1},           {5, 0, 1},         {1, 4, 5},
      {4, 1, 5},        {2, 3, 10},          {3, 2, 10},        {6, 6, 924},
      {10, 10, 184756}, {1, 100000, 100001}, {2, 1000, 501501},
  };
  for (const auto &c : cases)
    EXPECT_EQ(paths(c.i, c.j), c.want) << c.i << " " << c.j;
}

TEST(fits, counts_at_the_32_bit_limit) {
  struct {
    std::int32_t m, n;
    bool want;
  } const cases[] = {
      {0, 0, true},
      {2147483647, 0, true},
      {0, 2147483647, true},
      {1, 2147483646, true}, // 2147483647
      {1, 2147483647, false},
      {16, 17, true}, // 1166803110
      {17, 16, true},
      {17, 17, false},  // 2333606220
      {2, 65534, true}, // 2147450880
      {2, 65535, false},
      {2342, 3, true}, // 2146453540
      {2343, 3, false},
      {1000000000, 1000000000, false},
      {2147483647, 2147483647, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fits(c.m, c.n), c.want) << c.m << " " << c.n;
}

class reserve_stack : public testing::Test {
protected:
  void SetUp() override { getrlimit(RLIMIT_STACK, &saved); }
  void TearDown() override { setrlimit(RLIMIT_STACK, &saved); }
  // Whether the hard limit leaves the whole budget to take.
  [[nodiscard]] bool roomy() const {
    return saved.rlim_max == RLIM_INFINITY ||
           saved.rlim_max >= rlim_t(stack_budget);
  }
  rlimit saved{};
};

TEST_F(reserve_stack, raises_the_soft_limit_to_the_budget) {
  ASSERT_EQ(reserve(1000), 0);
  rlimit now{};
  getrlimit(RLIMIT_STACK, &now);
  if (roomy()) {
    EXPECT_EQ(now.rlim_cur, rlim_t(stack_budget));
  }
}

TEST_F(reserve_stack, refuses_depths_beyond_the_budget) {
  if (roomy()) {
    EXPECT_EQ(reserve(max_depth), 0);
  }
  EXPECT_EQ(reserve(max_depth + 1), stack_budget);
  EXPECT_EQ(reserve(2147483647), stack_budget);
}

TEST_F(reserve_stack, refuses_depths_beyond_a_small_hard_limit) {
  const rlimit small{rlim_t(1) << 20, rlim_t(1) << 20};
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &small), 0);
  EXPECT_EQ(reserve(100), 0);
  EXPECT_EQ(reserve(1000000), std::int64_t{1} << 20);
  // Lowering the hard limit cannot be undone without privilege.
  saved.rlim_max = small.rlim_max;
  saved.rlim_cur = std::min(saved.rlim_cur, small.rlim_max);
}

// An overflow that the estimate missed: a negative coordinate never reaches
// an axis, so the recursion runs until the stack is gone.
[[noreturn]] void overflow() {
  const rlimit eight{rlim_t(8) << 20, rlim_t(8) << 20};
  setrlimit(RLIMIT_STACK, &eight);
  guard();
  volatile std::int32_t i = -1;
  std::exit(paths(i, 1) == 0 ? 3 : 4);
}

TEST(guardDeathTest, overflow_ends_in_the_diagnostic) {
  EXPECT_EXIT(overflow(), testing::ExitedWithCode(1),
              "^recursive_paths: the nested calls ran out of stack\n$");
}

} // namespace

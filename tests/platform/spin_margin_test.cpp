// The margin a clock spins before a deadline, and the wait around it.
#include "platform/spin_margin.h"

#include <gtest/gtest.h>

#include <vector>

namespace chprg {
namespace {

constexpr SpinBounds bounds{20'000, 200'000, 100'000, 10'000};

TEST(SpinMargin, FollowsTheUsualLatenessWithinItsBounds) {
  // An idle host that wakes about 50 us late: the margin settles just above.
  SpinMargin margin(bounds);
  EXPECT_EQ(margin.ns(), 100'000);
  for (int i = 0; i < 500; ++i) margin.learn(50'000);
  EXPECT_GT(margin.ns(), 50'000);
  EXPECT_LT(margin.ns(), 80'000);

  // One sleep held off for 5 ms widens it by a quarter, no more, and it
  // comes back.
  const std::int64_t settled = margin.ns();
  margin.learn(5'000'000);
  EXPECT_LE(margin.ns(), settled + settled / 4);
  for (int i = 0; i < 200; ++i) margin.learn(50'000);
  EXPECT_LT(margin.ns(), settled + 2'000);

  // A loaded host late by milliseconds every time: the spin stays bounded
  // instead of becoming a busy wait; a host that is never late keeps a floor.
  for (int i = 0; i < 100; ++i) margin.learn(3'000'000);
  EXPECT_EQ(margin.ns(), 200'000);
  for (int i = 0; i < 2000; ++i) margin.learn(0);
  EXPECT_EQ(margin.ns(), 20'000);
}

// A clock that a sleep moves to its target plus a lateness, and each spin
// step by a microsecond.
struct SteppedClock {
  std::int64_t now = 0;
  std::int64_t lateness = 0;
  std::vector<std::int64_t> sleeps;
  int spins = 0;

  void wait(SpinMargin& margin, std::int64_t deadline) {
    margin.wait_until(
        deadline, [&] { return now; },
        [&](std::int64_t target) {
          sleeps.push_back(target);
          now = target + lateness;
        },
        [&] {
          ++spins;
          now += 1'000;
        });
  }
};

TEST(SpinMargin, WaitSleepsToTheMarginSpinsTheRestAndLearnsFromTheSleep) {
  const struct {
    const char* what;
    std::int64_t deadline;
    std::int64_t lateness;
    std::size_t sleeps;
  } rows[] = {
      {"a wait longer than the margin sleeps once", 1'000'000, 30'000, 1},
      {"a sleep later than the deadline spins not at all", 1'000'000, 400'000, 1},
      {"a wait shorter than the margin only spins", 50'000, 0, 0},
      {"a deadline passed returns at once", -5, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SpinMargin margin(bounds);
    SteppedClock clock;
    clock.lateness = row.lateness;
    clock.wait(margin, row.deadline);
    EXPECT_GE(clock.now, row.deadline);
    EXPECT_LT(clock.now, std::max<std::int64_t>(row.deadline, 0) + row.lateness + 1'001);
    ASSERT_EQ(clock.sleeps.size(), row.sleeps);
    if (row.sleeps == 1) {
      EXPECT_EQ(clock.sleeps[0], row.deadline - bounds.first_ns);
      EXPECT_NE(margin.ns(), bounds.first_ns);  // learned from the sleep
    } else {
      EXPECT_EQ(margin.ns(), bounds.first_ns);
    }
  }
}

}  // namespace
}  // namespace chprg

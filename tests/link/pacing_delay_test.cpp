#include "link/pacing_delay.h"

#include <gtest/gtest.h>

#include "errors/run_time_error.h"
#include "platform/posix/posix_clock.h"
#include "tests/support/manual_clock.h"
#include "tests/support/run_time_error_assertions.h"

namespace chprg {
namespace {

using testing::ManualClock;

TEST(PacingDelay, WaitsItsTickStepsFromTheCall) {
  const struct {
    PacingFactor factor;
    std::int64_t pause_ns;  // n = 10: 100, 120, 160 steps of 128 / 1193182 s, rounded up
  } rows[] = {
      {10, 10'727'618},  // CHPRG1, about 10.7 ms
      {12, 12'873'141},  // CHPRG2, about 12.9 ms
      {16, 17'164'188},  // CHPRG3, about 17.2 ms
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.factor);
    ManualClock clock;
    PacingDelay pacing(clock, row.factor);
    const std::int64_t start = clock.now;
    pacing.pace_delay(10);
    ASSERT_EQ(clock.deadlines.size(), 1u);
    EXPECT_EQ(clock.deadlines[0] - start, row.pause_ns);
  }
}

TEST(PacingDelay, ByteGapIsFourPausesEachFromItsOwnStart) {
  ManualClock clock;
  clock.lateness_ns = 3'000;  // every wait returns a little late
  PacingDelay pacing(clock, 10);
  const std::int64_t start = clock.now;
  pacing.byte_gap();
  ASSERT_EQ(clock.deadlines.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(clock.deadlines[i], start + (i + 1) * 10'727'618 + i * 3'000);
  }
  // About 42.9 ms, never less.
  EXPECT_GE(clock.now - start, 4 * 10'727'618);
}

TEST(PacingDelay, ProductsOfZeroOrLessReturnAtOnceAndOverflowEndsTheRun) {
  ManualClock clock;
  PacingDelay pacing(clock, 10);
  pacing.pace_delay(0);
  pacing.pace_delay(-5);
  EXPECT_TRUE(clock.deadlines.empty());

  pacing.pace_delay(3276);  // 32760 steps: the largest product that fits
  ASSERT_EQ(clock.deadlines.size(), 1u);
  EXPECT_EQ(clock.deadlines[0], 1'000'000'000 + tick_steps_ns(32760));

  for (std::int16_t n : {std::int16_t{3277}, std::int16_t{-3277}}) {
    SCOPED_TRACE(n);
    EXPECT_RUN_TIME_ERROR(pacing.pace_delay(n), 6);
  }
  EXPECT_EQ(clock.deadlines.size(), 1u);
}

TEST(PosixClock, NeverReturnsBeforeTheDeadline) {
  PosixClock clock;
  // Short and long waits mixed, so that both the spin alone and the sleep
  // followed by the spin are taken, with the margin learning in between.
  const std::int64_t lengths_ns[] = {0, 1'000, 20'000, 90'000, 400'000, 2'500'000, -50'000};
  for (int round = 0; round < 20; ++round) {
    for (std::int64_t length : lengths_ns) {
      const std::int64_t deadline = clock.now_ns() + length;
      clock.wait_until(deadline);
      const std::int64_t returned = clock.now_ns();
      ASSERT_GE(returned, deadline) << "wait of " << length << " ns, round " << round;
    }
  }
}

}  // namespace
}  // namespace chprg

#include "link/pacing_delay.h"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(PacingDelay, ByteGapIsOneWaitOfFourPausesLength) {
  const struct {
    PacingFactor factor;
    std::int64_t gap_ns;  // 400, 480, 640 steps, rounded up once
  } rows[] = {
      {10, 42'910'470},  // CHPRG1, about 42.9 ms
      {12, 51'492'564},  // CHPRG2, about 51.5 ms
      {16, 68'656'752},  // CHPRG3, about 68.7 ms
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.factor);
    ManualClock clock;
    clock.lateness_ns = 3'000;  // a late wake-up is not paid four times
    PacingDelay pacing(clock, row.factor);
    const std::int64_t start = clock.now;
    pacing.byte_gap();
    ASSERT_EQ(clock.deadlines.size(), 1u);
    EXPECT_EQ(clock.deadlines[0] - start, row.gap_ns);
    EXPECT_EQ(tick_steps_ns(4 * 10 * row.factor), row.gap_ns);
    // Never shorter than four pauses of the old timer.
    EXPECT_GE(row.gap_ns * 1193182, 4 * 10 * row.factor * 128 * std::int64_t{1'000'000'000});
  }
}

TEST(PacingDelay, APauseAfterASendIsTimedFromTheSendsStartOrItsEndIfItWasSlow) {
  constexpr std::int64_t pause = 10'727'618;
  constexpr std::int64_t gap = 42'910'470;
  const struct {
    const char* why;
    std::int64_t quickest_ns;  // the quickest send before this one; 0: none
    std::int64_t send_ns;      // how long this send took
    bool whole_gap;            // byte_gap(), or else pace_delay(10)
    std::int64_t origin_ns;    // from the send's start
  } rows[] = {
      {"the first send, next to free", 0, 1'000, true, 0},
      {"the first send, networked", 0, 55'000, true, 0},
      {"as quick as the quickest", 55'000, 55'000, true, 0},
      {"quicker than the quickest so far", 55'000, 20'000, true, 0},
      {"slower than the quickest, within the allowance", 50'000, 550'000, true, 0},
      {"held up: its byte may have left at its end", 50'000, 3'050'000, true, 2'500'000},
      {"a send that takes most of the gap", 1'000, 40'000'000, true, 39'499'000},
      {"a send that takes longer than the gap", 1'000, 50'000'000, true, 49'499'000},
      {"the second wake-up byte", 0, 55'000, false, 0},
      {"the second wake-up byte, held up", 55'000, 1'555'000, false, 1'000'000},
      {"a send longer than the pause", 1'000, 11'000'000, false, 10'499'000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    ManualClock clock;
    PacingDelay pacing(clock, 10);
    if (row.quickest_ns != 0) {
      pacing.mark_send_start();
      clock.advance(row.quickest_ns);
      pacing.mark_send_end();
      pacing.byte_gap();
      clock.deadlines.clear();
    }
    const std::int64_t send_start = clock.now;
    pacing.mark_send_start();
    clock.advance(row.send_ns);
    pacing.mark_send_end();
    const std::int64_t returned = clock.now;
    row.whole_gap ? pacing.byte_gap() : pacing.pace_delay(10);
    const std::int64_t length = row.whole_gap ? gap : pause;
    ASSERT_EQ(clock.deadlines.size(), 1u);
    EXPECT_EQ(clock.deadlines[0], send_start + row.origin_ns + length);
    // A send that took the whole pause gets no wait on top of it.
    EXPECT_EQ(clock.now, std::max(send_start + row.origin_ns + length, returned));

    // The marks are used once: the next pause is timed from its own call.
    const std::int64_t called = clock.now;
    pacing.pace_delay(10);
    EXPECT_EQ(clock.deadlines[1], called + pause);
  }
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

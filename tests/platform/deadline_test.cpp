// The monotonic deadline of the bounded waits.
#include "platform/deadline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace chprg {
namespace {

using namespace std::chrono_literals;

TEST(Deadline, WithNoTimeLeftHasExpired) {
  for (const Deadline::Duration bound : {Deadline::Duration(0s), Deadline::Duration(-5ms)}) {
    SCOPED_TRACE(bound.count());
    const Deadline deadline = Deadline::start(bound);
    EXPECT_TRUE(deadline.expired());
    EXPECT_EQ(deadline.remaining(), Deadline::Duration::zero());
    EXPECT_EQ(deadline.remaining_ms(), 0);
  }
}

TEST(Deadline, AheadCountsDownFromItsBound) {
  const Deadline deadline = Deadline::start(1h);
  EXPECT_FALSE(deadline.expired());
  EXPECT_LE(deadline.remaining(), 1h);
  EXPECT_GT(deadline.remaining(), 59min);
  EXPECT_LE(deadline.remaining_ms(), 3'600'000);
  EXPECT_GT(deadline.remaining_ms(), 3'540'000);
}

TEST(Deadline, RemainingMillisecondsStopAtTheLargestPollTimeout) {
  EXPECT_EQ(Deadline::start(24h * 365 * 100).remaining_ms(), INT_MAX);
}

TEST(Deadline, TheEarlierComesFirst) {
  const Deadline soon = Deadline::start(1s);
  const Deadline later = Deadline::start(1h);
  EXPECT_LT(soon, later);
  EXPECT_EQ(std::min(later, soon), soon);
}

}  // namespace
}  // namespace chprg

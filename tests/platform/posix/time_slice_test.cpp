// The short time slice a clock's waiting thread asks for.
#include "platform/posix/time_slice.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <thread>

#include "platform/posix/posix_clock.h"

namespace chprg {
namespace {

TEST(TimeSlice, EveryThreadAClockWaitsOnAsksForAShortSliceAndKeepsItsNice) {
  // Made here, waited on by a thread of its own (as the studio does), so
  // that no other test runs with what it sets.
  PosixClock clock;
  std::thread([&clock] {
    ASSERT_EQ(::setpriority(PRIO_PROCESS, 0, 3), 0);  // Linux: this thread's nice
    const std::optional<std::uint64_t> before = normal_time_slice_ns();
    clock.wait_until(clock.now_ns());
    const std::optional<std::uint64_t> after = normal_time_slice_ns();
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), 3);
    if (!before) {
      GTEST_SKIP() << "this host tells no time slice";
    }
    ASSERT_TRUE(after);
    // A kernel before 6.12 takes the request and keeps no slice of its own.
    if (*before != 0) {
      EXPECT_EQ(*after, short_slice_ns);
    }
  }).join();
}

}  // namespace
}  // namespace chprg

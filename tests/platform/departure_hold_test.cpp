// When a stamped byte reached the wire, from its stamp and the send's return.
#include "platform/departure_hold.h"

#include <gtest/gtest.h>

#include <vector>

namespace chprg {
namespace {

TEST(DepartureHold, AnUndisturbedSendReturningUnusuallyLateHadItsByteHeld) {
  constexpr std::int64_t stamp = 1'000'000'000;
  const struct {
    const char* why;
    std::vector<std::int64_t> earlier_ways_back;  // of the undisturbed sends before
    std::int64_t way_back;                        // from the stamp to the return
    bool undisturbed;
    std::int64_t moved_ns;
  } rows[] = {
      {"the first send: nothing to compare with", {}, 60'000, true, 0},
      {"as usual", {25'000}, 25'000, true, 0},
      {"within the allowance", {25'000}, 25'000 + return_allowance_ns, true, 0},
      {"30 us over the allowance", {25'000}, 25'000 + return_allowance_ns + 30'000, true, 30'000},
      {"as late, but preempted since the send before: no hold",
       {25'000},
       25'000 + return_allowance_ns + 30'000,
       false,
       0},
      {"at the limit",
       {25'000},
       25'000 + return_hold_limit_ns,
       true,
       return_hold_limit_ns - return_allowance_ns},
      {"beyond the limit: a preemption after the byte left", {25'000}, 5'025'000, true, 0},
      {"a quick way back is forgotten slowly",
       {10'000, 60'000, 60'000, 60'000},
       60'000,
       true,
       60'000 - (10'000 + 3 * return_floor_rise_ns) - return_allowance_ns},
      {"a send quicker than the rest", {25'000, 25'000}, 15'000, true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    DepartureHold hold;
    std::int64_t at = stamp;
    for (const std::int64_t back : row.earlier_ways_back) {
      hold.departure(at, at + back, true);
      at += 42'910'470;
    }
    EXPECT_EQ(hold.departure(at, at + row.way_back, row.undisturbed), at + row.moved_ns);
  }
}

}  // namespace
}  // namespace chprg

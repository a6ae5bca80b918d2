// A clock that moves only when told to: by hand, or to the deadline of a wait.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace chprg::testing {

class ManualClock : public Clock {
 public:
  std::int64_t now = 1'000'000'000;
  /// Added to every wait, as a host that wakes late would.
  std::int64_t lateness_ns = 0;
  /// The deadline of every wait_until(), in order.
  std::vector<std::int64_t> deadlines;

  std::int64_t now_ns() override { return now; }
  void wait_until(std::int64_t deadline_ns) override {
    deadlines.push_back(deadline_ns);
    if (deadline_ns > now) now = deadline_ns;
    now += lateness_ns;
  }
  void advance(std::int64_t ns) { now += ns; }
};

}  // namespace chprg::testing

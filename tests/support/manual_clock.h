// A clock that moves only when told to: by hand, or to the deadline of a wait.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/clock.h"

namespace chprg::testing {

class ManualClock : public Clock {
 public:
  std::int64_t now = 1'000'000'000;
  /// Added to every wait, as a host that wakes late would; wait_ahead_of()
  /// does not tell it, as no clock sees the steps after its own return.
  std::int64_t lateness_ns = 0;
  /// Added to the wait with this index (from 0) alone: one late wake-up, or a
  /// process stopped for a while; wait_ahead_of() tells it.
  std::map<std::size_t, std::int64_t> late_waits;
  /// The wait_ahead_of() with this index (from 0) ends later by this, within
  /// its lead, as a host that runs quick at that wake-up would.
  std::map<std::size_t, std::int64_t> quick_wakes;
  /// The deadline of every wait, in order.
  std::vector<std::int64_t> deadlines;
  /// The rehearsal given to every wait_ahead_of(), in order; each is gone
  /// through once.
  std::vector<Rehearsal*> rehearsals;

  std::int64_t now_ns() override { return now; }
  void wait_until(std::int64_t deadline_ns) override {
    const auto late = late_waits.find(deadlines.size());
    deadlines.push_back(deadline_ns);
    if (deadline_ns > now) now = deadline_ns;
    now += lateness_ns + (late == late_waits.end() ? 0 : late->second);
  }
  std::int64_t wait_ahead_of(std::int64_t due_ns, std::int64_t lead_ns,
                             Rehearsal* rehearsal) override {
    rehearsals.push_back(rehearsal);
    if (rehearsal != nullptr) rehearsal->rehearse();
    const auto quick = quick_wakes.find(deadlines.size());
    const std::int64_t later = quick == quick_wakes.end() ? 0 : std::min(quick->second, lead_ns);
    const auto late = late_waits.find(deadlines.size());
    wait_until(due_ns - lead_ns + later);
    return late == late_waits.end() ? 0 : late->second;
  }
  void advance(std::int64_t ns) { now += ns; }
};

}  // namespace chprg::testing

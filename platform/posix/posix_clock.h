// The host's monotonic clock, with exact waits that leave the core free.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace chprg {

/// The spin margin after a sleep that ended `late_ns` after it was asked to:
/// the wake-up latency seen so far with room to spare, widened by at most a
/// quarter per wake-up and narrowed slowly, between 20 and 200 us.
std::int64_t learn_spin_margin(std::int64_t margin_ns, std::int64_t late_ns);

/// CLOCK_MONOTONIC. wait_until() sleeps on an absolute deadline to shortly
/// before it and spins the rest, so that it never returns early and is rarely
/// more than a few microseconds late, while the process stays nearly idle.
/// Constructing one sets the calling thread's timer slack to the least the
/// host allows (Linux), since the slack is part of every wake-up's lateness.
class PosixClock : public Clock {
 public:
  PosixClock();

  std::int64_t now_ns() override;
  void wait_until(std::int64_t deadline_ns) override;

  /// How far before a deadline the sleep ends now.
  std::int64_t spin_margin_ns() const { return spin_margin_ns_; }

 private:
  /// The host's wake-up latency as seen so far, with room to spare, within
  /// fixed bounds.
  std::int64_t spin_margin_ns_;
};

}  // namespace chprg

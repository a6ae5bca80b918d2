// The host's monotonic clock, with exact waits that leave the core free.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace chprg {

/// CLOCK_MONOTONIC. wait_until() sleeps on an absolute deadline to shortly
/// before it and spins the rest, so that it never returns early and is rarely
/// more than a few microseconds late, while the process stays nearly idle.
class PosixClock : public Clock {
 public:
  PosixClock();

  std::int64_t now_ns() override;
  void wait_until(std::int64_t deadline_ns) override;

 private:
  /// How far before the deadline the sleep ends: the host's wake-up latency
  /// as seen so far, with room to spare.
  std::int64_t spin_margin_ns_;
};

}  // namespace chprg

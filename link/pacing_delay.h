// The timed pauses between the bytes sent to the radio.
//
// The pauses are counted in steps of the PC's interval timer (channel 0 at its
// full count: the high byte of the count falls by one every 128 clocks of
// 1.193182 MHz, about 107.3 us). Here the timer is emulated on a monotonic
// clock: a pause of k steps waits k * 128 / 1193182 s from the moment it is
// asked for, never less.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace chprg {

/// The constant that scales every pause: 10 in CHPRG1, 12 in CHPRG2, 16 in
/// CHPRG3.
using PacingFactor = std::int16_t;

/// Input clock of the interval timer, and its clocks per tick step.
inline constexpr std::int64_t timer_input_hz = 1193182;
inline constexpr std::int64_t timer_clocks_per_tick = 128;

/// The length of `steps` tick steps in nanoseconds, rounded up so that a
/// pause is never shorter than its steps. Zero for no steps or fewer.
constexpr std::int64_t tick_steps_ns(std::int64_t steps) {
  if (steps <= 0) return 0;
  const std::int64_t numerator = steps * timer_clocks_per_tick * 1'000'000'000;
  return (numerator + timer_input_hz - 1) / timer_input_hz;
}

/// The pauses of one run, on `clock`, scaled by the deliverable's factor.
class PacingDelay {
 public:
  PacingDelay(Clock& clock, PacingFactor factor) : clock_(clock), factor_(factor) {}

  PacingFactor factor() const { return factor_; }

  /// Waits n * factor tick steps from the call. The product is a 16-bit
  /// value: one outside -32768..32767 ends the run with 6 "Overflow"; a
  /// product of 0 or less returns at once.
  void pace_delay(std::int16_t n);

  /// The pause after each byte of the image: four pace_delay(10) in a row.
  void byte_gap();

 private:
  Clock& clock_;
  PacingFactor factor_;
};

}  // namespace chprg

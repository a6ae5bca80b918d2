// The timed pauses between the bytes sent to the radio.
//
// The pauses are counted in steps of the PC's interval timer (channel 0 at its
// full count: the high byte of the count falls by one every 128 clocks of
// 1.193182 MHz, about 107.3 us). Here the timer is emulated on a monotonic
// clock: a pause of k steps waits until k * 128 / 1193182 s after its origin,
// never less.
//
// The origin of a pause that follows a send is the start of that send, so
// that what the radio sees, the interval between the starts of two sends, is
// the paced quantity: the send's own cost (tens of microseconds on a
// networked port) comes out of the pause instead of adding to it. Any other
// pause is timed from its call.
#pragma once

#include <cstdint>
#include <optional>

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

  /// Marks the start of a send: the next pause is timed from now. Called
  /// right before each byte is handed to the link.
  void mark_send_start();

  /// Waits until n * factor tick steps after the start of the send marked
  /// last, or after the call when no send was marked since the last pause. A
  /// send that took longer than that is followed by no wait at all, and the
  /// next pause is timed from the next send: a late byte never shortens the
  /// interval after it. The product is a 16-bit value: one outside
  /// -32768..32767 ends the run with 6 "Overflow"; a product of 0 or less
  /// returns at once.
  void pace_delay(std::int16_t n);

  /// The pause after each byte of the image and after the first wake-up
  /// byte: four pace_delay(10) in a row, taken as one wait of 4 * 10 * factor
  /// steps from the same origin, so that neither the lateness of a wake-up
  /// nor rounding adds up over the quarters.
  void byte_gap();

 private:
  /// Waits until `steps` tick steps after the origin, and forgets the mark.
  void wait_steps_from_origin(std::int64_t steps);
  /// 10 * factor, or the run ends with 6 "Overflow".
  int checked_limit(std::int16_t n) const;

  Clock& clock_;
  PacingFactor factor_;
  std::optional<std::int64_t> send_start_ns_;
};

}  // namespace chprg

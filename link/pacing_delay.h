// The timed pauses between the bytes sent to the radio.
//
// The pauses are counted in steps of the PC's interval timer (channel 0 at its
// full count: the high byte of the count falls by one every 128 clocks of
// 1.193182 MHz, about 107.3 us). Here the timer is emulated on a monotonic
// clock: a pause of k steps waits until k * 128 / 1193182 s after its origin,
// never less.
//
// The origin of a pause that follows a send is the start of that send, so
// that what the radio sees, the interval between two bytes, is the paced
// quantity: the send's own cost (tens of microseconds on a networked port)
// comes out of the pause instead of adding to it. A byte may leave at any
// moment of its send, though, and a send held up for much longer than usual
// (a preempted process, a slow host socket layer) may let it go late; the
// pause after such a send is timed from its end, less the cost of the quickest
// send of the run and a small allowance, so that the byte after it follows no
// earlier than the allowance. The allowance keeps the ordinary jitter of a
// send (microseconds) out of the intervals. Any other pause is timed from its
// call.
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

/// How much longer than the quickest send of the run a send may take before
/// the byte after it is timed from its end: what the radio may see short of a
/// gap at most, a quarter of the time a byte takes on the line at 4800 baud.
inline constexpr std::int64_t held_up_allowance_ns = 500'000;

/// The pauses of one run, on `clock`, scaled by the deliverable's factor.
class PacingDelay {
 public:
  PacingDelay(Clock& clock, PacingFactor factor) : clock_(clock), factor_(factor) {}

  PacingFactor factor() const { return factor_; }

  /// Marks the start and the end of a send; called right before and right
  /// after each byte is handed to the link.
  void mark_send_start();
  void mark_send_end();

  /// Waits until n * factor tick steps after the origin: the start of the
  /// send marked last, or its end less the cost of the quickest send and
  /// held_up_allowance_ns, if that is later; the call itself when no send was
  /// marked since the last pause. A send that took longer than the pause is
  /// followed by no wait at all, and the next pause is timed from the next
  /// send. The product is a 16-bit value: one outside -32768..32767 ends the
  /// run with 6 "Overflow"; a product of 0 or less returns at once.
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
  std::optional<std::int64_t> send_end_ns_;
  std::optional<std::int64_t> quickest_send_ns_;
};

}  // namespace chprg

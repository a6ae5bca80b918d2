// The timed pauses between the bytes sent to the radio.
//
// The pauses are counted in steps of the PC's interval timer (channel 0 at its
// full count: the high byte of the count falls by one every 128 clocks of
// 1.193182 MHz, about 107.3 us). Here the timer is emulated on a monotonic
// clock: a pause of k steps waits until k * 128 / 1193182 s after its origin,
// never less.
//
// What the radio sees is the interval between two bytes leaving, so that is
// the paced quantity. The pause after a send is timed from when its byte
// left: the host's stamp of its departure where the host stamps one (a
// network port on Linux), else the start of the send, so that the send's own
// cost comes out of the pause instead of adding to it. With stamps, the wait
// ends early by the usual way from the end of a byte gap to the next stamp,
// since the next byte takes that way too (see departure_lead_step_ns); the
// clock ends it later where the host runs quicker than usual at that wake-up
// (see Clock::wait_ahead_of), and spends its spin going through the next
// send without sending (see Rehearsal), so that every send takes that way.
// The way is timed from where the wait returned as the clock saw it: a wait
// the host held past its end (tens of microseconds now and then, in a busy
// spin) makes its byte late, and is no reason to start the next ones early.
//
// Each byte is due a gap after the later of the due time and the departure
// of the byte before: the deadlines stay on a grid of whole gaps from the
// first byte, and a byte that leaves late (a late wake-up, a preempted send)
// lengthens its own interval and moves the grid by as much, never more; no
// interval is shortened to make up for it.
//
// Without a stamp, a byte may leave at any moment of its send. Where sends
// are slow (usually longer than slow_send_ns: Wine's socket layer takes 0.2 to
// 2 ms), a send held up for much longer than usual may let its byte go late,
// so the pause after it is timed from its end, less the cost of the quickest
// send of the run and held_up_allowance_ns, when that is later than its start.
// Where sends are quick, a send that returns late has as a rule been
// preempted after its byte left, and its lateness is no reason to wait longer.
// A pause that follows no send is timed from its call.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock.h"
#include "platform/departure.h"
#include "platform/rehearsal.h"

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

/// Sends that usually take longer than this are slow: only then is a send
/// held up past the allowance taken to have let its byte go late. The usual
/// cost is that of the quicker of the latest two sends, so that one
/// preempted send does not make the host's sends look slow.
inline constexpr std::int64_t slow_send_ns = 100'000;

/// How early a wait ends before the next byte is due, on a port whose
/// departures are stamped: the way from the end of a byte gap to the stamp of
/// the send after it (tens of microseconds on loopback after a pause, when
/// the program's and the network's code are no longer in the processor's
/// caches) is taken by the next byte too, and so is whatever the program does
/// between its wake-up and the send. The lead is known once two sends have
/// followed a byte gap (after pace_delay() the program takes steps of its
/// own before the next byte). It follows the middle of the ways seen, by
/// departure_lead_step_ns per send, and stays within departure_lead_spread_ns
/// of the quickest recent way, which rises by departure_floor_rise_ns per
/// send, and within departure_lead_limit_ns: a send quicker than the lead
/// makes its interval short by the difference, so the radio sees an interval
/// short by the spread at most as a rule.
inline constexpr std::int64_t departure_lead_step_ns = 1'000;
inline constexpr std::int64_t departure_floor_rise_ns = 500;
inline constexpr std::int64_t departure_lead_spread_ns = 12'000;
inline constexpr std::int64_t departure_lead_limit_ns = 100'000;

/// The pauses of one run, on `clock`, scaled by the deliverable's factor.
class PacingDelay {
 public:
  PacingDelay(Clock& clock, PacingFactor factor) : clock_(clock), factor_(factor) {}

  PacingFactor factor() const { return factor_; }

  /// Marks the start and the end of a send; called right before and right
  /// after each byte is handed to the link, the end with the byte's
  /// departure on the clock's time line, where the host stamps one.
  void mark_send_start();
  void mark_send_end(std::optional<Departure> departure = std::nullopt);

  /// Waits until n * factor tick steps after the later of two moments: when
  /// the byte of the send marked last left (see above), and when it was due;
  /// less the lead of a stamped port. Timed from the call itself when no send
  /// was marked since the last pause. A send that took longer than the pause
  /// is followed by no wait at all. The product is a 16-bit value: one
  /// outside -32768..32767 ends the run with 6 "Overflow"; a product of 0 or
  /// less returns at once.
  void pace_delay(std::int16_t n);

  /// The pause after each byte of the image and after the first wake-up
  /// byte: four pace_delay(10) in a row, taken as one wait of 4 * 10 * factor
  /// steps from the same origin, so that neither the lateness of a wake-up
  /// nor rounding adds up over the quarters. Ahead of a stamped send, the
  /// wait goes through `next_send` (when not null) as it spins.
  void byte_gap(Rehearsal* next_send = nullptr);

 private:
  /// Waits until `steps` tick steps after the origin, and forgets the marks.
  void wait_steps_from_origin(std::int64_t steps, Rehearsal* next_send);
  /// When the byte of the marked send left, as well as can be told.
  std::int64_t departure_of_send() const;
  /// Takes the departure of a stamped send, and learns the way to its stamp.
  void learn_way(const Departure& departure);
  /// How early the wait after a stamped send ends.
  std::int64_t departure_lead() const;
  /// 10 * factor, or the run ends with 6 "Overflow".
  int checked_limit(std::int16_t n) const;

  Clock& clock_;
  PacingFactor factor_;
  // The end of the latest byte gap's wait, until a send starts; and from
  // that end, the way of the send marked last.
  std::optional<std::int64_t> waited_until_ns_;
  std::optional<std::int64_t> way_origin_ns_;
  // The send marked last.
  std::optional<std::int64_t> send_start_ns_;
  std::optional<std::int64_t> send_end_ns_;
  std::optional<std::int64_t> departure_ns_;
  // What the sends of the run took.
  std::optional<std::int64_t> quickest_send_ns_;
  std::optional<std::int64_t> latest_send_ns_;
  std::int64_t usual_send_ns_ = 0;
  // The way from the end of a byte gap to the next stamp: its middle, and
  // the quickest recent one, known once two sends have followed a byte gap
  // (the first alone may be slow).
  std::int64_t middle_way_ns_ = 0;
  std::int64_t quickest_way_ns_ = 0;
  int ways_seen_ = 0;
  /// When the byte after the latest pause was due to leave.
  std::optional<std::int64_t> due_ns_;
};

}  // namespace chprg

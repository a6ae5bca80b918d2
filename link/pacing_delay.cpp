#include "link/pacing_delay.h"

#include <algorithm>

#include "errors/error_number.h"
#include "errors/run_time_error.h"

namespace chprg {

void PacingDelay::mark_send_start() {
  send_start_ns_ = clock_.now_ns();
  send_end_ns_.reset();
  departure_ns_.reset();
  // Only a send that follows a byte gap shows the way the next byte takes.
  way_origin_ns_ = waited_until_ns_;
  waited_until_ns_.reset();
}

void PacingDelay::mark_send_end(std::optional<Departure> departure) {
  if (!send_start_ns_) return;
  send_end_ns_ = clock_.now_ns();
  const std::int64_t cost = *send_end_ns_ - *send_start_ns_;
  quickest_send_ns_ = std::min(cost, quickest_send_ns_.value_or(cost));
  usual_send_ns_ = std::min(cost, latest_send_ns_.value_or(cost));
  latest_send_ns_ = cost;
  // A stamp is never before the send began nor after it returned.
  if (departure) {
    learn_way({std::clamp(departure->stamped_ns, *send_start_ns_, *send_end_ns_),
               std::clamp(departure->left_ns, *send_start_ns_, *send_end_ns_)});
  }
}

void PacingDelay::learn_way(const Departure& departure) {
  departure_ns_ = departure.left_ns;
  if (!way_origin_ns_) return;
  // A byte held after its stamp is a chance of that send; the next takes
  // the way to the stamp again.
  const std::int64_t way = departure.stamped_ns - *way_origin_ns_;
  if (ways_seen_ == 0) {
    middle_way_ns_ = way;
    quickest_way_ns_ = way;
  } else {
    if (way > middle_way_ns_) {
      middle_way_ns_ += departure_lead_step_ns;
    } else if (way < middle_way_ns_) {
      middle_way_ns_ -= departure_lead_step_ns;
    }
    quickest_way_ns_ = std::min(way, quickest_way_ns_ + departure_floor_rise_ns);
    // The middle is never far above the quickest: one slow way first does
    // not hold the lead up for long.
    middle_way_ns_ = std::min(middle_way_ns_, quickest_way_ns_ + departure_lead_spread_ns);
  }
  if (ways_seen_ < 2) ++ways_seen_;
}

std::int64_t PacingDelay::departure_lead() const {
  const std::int64_t most =
      std::min(quickest_way_ns_ + departure_lead_spread_ns, departure_lead_limit_ns);
  return std::clamp(middle_way_ns_, std::int64_t{0}, most);
}

std::int64_t PacingDelay::departure_of_send() const {
  if (departure_ns_) return *departure_ns_;
  std::int64_t left = *send_start_ns_;
  if (send_end_ns_ && usual_send_ns_ > slow_send_ns) {
    left = std::max(left, *send_end_ns_ - *quickest_send_ns_ - held_up_allowance_ns);
  }
  return left;
}

int PacingDelay::checked_limit(std::int16_t n) const {
  const int limit = n * factor_;
  if (limit < INT16_MIN || limit > INT16_MAX) raise_run_time_error(error_number::overflow);
  return limit;
}

void PacingDelay::wait_steps_from_origin(std::int64_t steps, Rehearsal* next_send) {
  std::int64_t origin = 0;
  std::int64_t lead = 0;
  if (send_start_ns_) {
    origin = departure_of_send();
    if (due_ns_) origin = std::max(origin, *due_ns_);
    if (departure_ns_ && ways_seen_ >= 2) lead = departure_lead();
  } else {
    origin = clock_.now_ns();
  }
  send_start_ns_.reset();
  send_end_ns_.reset();
  departure_ns_.reset();
  due_ns_.reset();
  waited_until_ns_.reset();
  if (steps <= 0) return;
  // The timer's 8-bit tick would never count past 255 steps; a longer pause
  // simply takes its full length here.
  due_ns_ = origin + tick_steps_ns(steps);
  // The way is timed from the end the wait would have had at a usual
  // wake-up: a quick one ends it later, and its send is as much quicker. A
  // wait the host held past its end starts its send as much later, and that
  // hold is no part of the way the next byte takes.
  const std::int64_t end = *due_ns_ - lead;
  const std::int64_t held = clock_.wait_ahead_of(*due_ns_, lead, lead > 0 ? next_send : nullptr);
  waited_until_ns_ = end + held;
}

void PacingDelay::pace_delay(std::int16_t n) {
  wait_steps_from_origin(checked_limit(n), nullptr);
  // The program's own steps come after such a pause before its next byte:
  // the way from its end is no send's way.
  waited_until_ns_.reset();
}

void PacingDelay::byte_gap(Rehearsal* next_send) {
  const int limit = checked_limit(10);
  wait_steps_from_origin(limit > 0 ? 4 * std::int64_t{limit} : 0, next_send);
}

}  // namespace chprg

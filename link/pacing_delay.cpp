#include "link/pacing_delay.h"

#include <algorithm>

#include "errors/error_number.h"
#include "errors/run_time_error.h"

namespace chprg {

void PacingDelay::mark_send_start() {
  send_start_ns_ = clock_.now_ns();
  send_end_ns_.reset();
}

void PacingDelay::mark_send_end() {
  if (!send_start_ns_) return;
  send_end_ns_ = clock_.now_ns();
  const std::int64_t cost = *send_end_ns_ - *send_start_ns_;
  quickest_send_ns_ = std::min(cost, quickest_send_ns_.value_or(cost));
}

int PacingDelay::checked_limit(std::int16_t n) const {
  const int limit = n * factor_;
  if (limit < INT16_MIN || limit > INT16_MAX) raise_run_time_error(error_number::overflow);
  return limit;
}

void PacingDelay::wait_steps_from_origin(std::int64_t steps) {
  std::int64_t origin = send_start_ns_.value_or(clock_.now_ns());
  if (send_end_ns_) {
    origin = std::max(origin, *send_end_ns_ - *quickest_send_ns_ - held_up_allowance_ns);
  }
  send_start_ns_.reset();
  send_end_ns_.reset();
  if (steps <= 0) return;
  // The timer's 8-bit tick would never count past 255 steps; a longer pause
  // simply takes its full length here.
  clock_.wait_until(origin + tick_steps_ns(steps));
}

void PacingDelay::pace_delay(std::int16_t n) {
  wait_steps_from_origin(checked_limit(n));
}

void PacingDelay::byte_gap() {
  const int limit = checked_limit(10);
  wait_steps_from_origin(limit > 0 ? 4 * std::int64_t{limit} : 0);
}

}  // namespace chprg

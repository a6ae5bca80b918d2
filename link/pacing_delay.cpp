#include "link/pacing_delay.h"

#include "errors/error_number.h"
#include "errors/run_time_error.h"

namespace chprg {

void PacingDelay::pace_delay(std::int16_t n) {
  const std::int64_t start = clock_.now_ns();
  const int limit = n * factor_;
  if (limit < INT16_MIN || limit > INT16_MAX) raise_run_time_error(error_number::overflow);
  if (limit <= 0) return;
  // The timer's 8-bit tick would never count past 255 steps; a longer pause
  // simply takes its full length here.
  clock_.wait_until(start + tick_steps_ns(limit));
}

void PacingDelay::byte_gap() {
  for (int i = 0; i < 4; ++i) pace_delay(10);
}

}  // namespace chprg

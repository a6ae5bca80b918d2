#include "tools/ports/watch_stop.h"

#include <algorithm>

namespace chprg {

WatchStop::WatchStop(std::optional<double> seconds) {
  if (seconds) {
    deadline_ = Deadline::start(
        std::chrono::duration_cast<Deadline::Duration>(std::chrono::duration<double>(*seconds)));
  }
}

std::optional<StopReason> WatchStop::wait(std::chrono::milliseconds interval) {
  auto wait_ms = interval.count();
  if (deadline_) {
    const int left = deadline_->remaining_ms();
    if (left <= 0) return StopReason::time_up;
    wait_ms = std::min<decltype(wait_ms)>(wait_ms, left);
  }
  if (const std::optional<StopReason> reason = wait_for_event(static_cast<int>(wait_ms))) {
    return reason;
  }
  if (deadline_ && deadline_->expired()) return StopReason::time_up;
  return std::nullopt;
}

}  // namespace chprg

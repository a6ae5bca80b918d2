// The monotonic clock on Windows: the performance counter, with pauses on a
// high-resolution waitable timer and the last stretch spun.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace chprg {

class WindowsClock : public Clock {
 public:
  WindowsClock();
  ~WindowsClock() override;
  WindowsClock(const WindowsClock&) = delete;
  WindowsClock& operator=(const WindowsClock&) = delete;

  std::int64_t now_ns() override;
  void wait_until(std::int64_t deadline_ns) override;

  /// True when pauses sleep on a high-resolution timer (Windows 10 1803 and
  /// later), false when they fall back to Sleep() at a 1 ms timer period.
  bool high_resolution() const { return timer_ != nullptr; }

 private:
  void sleep_until(std::int64_t target_ns);

  std::int64_t ticks_per_s_;
  void* timer_ = nullptr;
  bool period_raised_ = false;
  std::int64_t spin_margin_ns_;
};

}  // namespace chprg

// The monotonic clock on Windows: the performance counter, with pauses on a
// high-resolution waitable timer and the last stretch spun.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/spin_margin.h"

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
  /// A high-resolution timer wakes some tens to hundreds of microseconds
  /// late, Sleep() at a 1 ms period up to a millisecond or two.
  SpinMargin spin_margin_{SpinBounds{50'000, 2'000'000, 500'000, 25'000}};
};

}  // namespace chprg

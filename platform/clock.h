// The monotonic clock behind every pause.
#pragma once

#include <cstdint>

namespace chprg {

class Clock {
 public:
  virtual ~Clock() = default;

  /// Nanoseconds on a monotonic clock, from an arbitrary origin.
  virtual std::int64_t now_ns() = 0;

  /// Returns no earlier than `deadline_ns` on the same clock, and as soon
  /// after it as the host allows, without keeping a core busy for long.
  virtual void wait_until(std::int64_t deadline_ns) = 0;
};

}  // namespace chprg

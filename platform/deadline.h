// The end of a bounded wait on the host's monotonic clock.
#pragma once

#include <chrono>
#include <climits>
#include <cstdint>

namespace chprg {

/// A point on the monotonic clock by which a wait gives up. Every bounded
/// wait starts one and asks it, so that interrupted and repeated waits
/// together never exceed the bound. Setting the wall clock does not move it.
class Deadline {
 public:
  using Duration = std::chrono::steady_clock::duration;

  /// The deadline `bound` from now; a bound of zero or less has expired.
  static Deadline start(Duration bound) { return Deadline(now() + bound); }

  /// Whether the deadline has been reached.
  bool expired() const { return now() >= end_; }

  /// The time until the deadline; zero once it has expired.
  Duration remaining() const {
    const Duration left = end_ - now();
    return left > Duration::zero() ? left : Duration::zero();
  }

  /// remaining() in whole milliseconds rounded up (so that a wait on it does
  /// not end just before the deadline), at most INT_MAX: the timeout of
  /// poll() and of the host's other waits.
  int remaining_ms() const {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining()).count();
    return ms < INT_MAX ? static_cast<int>(ms) : INT_MAX;
  }

  /// The earlier deadline comes first. (On the clock's counts: libc++
  /// before LLVM 17 has no <=> for time points.)
  friend bool operator==(const Deadline&, const Deadline&) = default;
  friend std::strong_ordering operator<=>(const Deadline& a, const Deadline& b) {
    return a.end_.time_since_epoch().count() <=> b.end_.time_since_epoch().count();
  }

  /// The deadline as nanoseconds on std::chrono::steady_clock's epoch, the
  /// clock of the protocol rules' times.
  std::int64_t at_ns() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(end_.time_since_epoch()).count();
  }

  /// The deadline at `ns` nanoseconds on std::chrono::steady_clock's epoch.
  static Deadline at(std::int64_t ns) {
    return Deadline(TimePoint(std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(ns))));
  }

  /// Now, as at_ns() counts.
  static std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now().time_since_epoch()).count();
  }

 private:
  using TimePoint = std::chrono::steady_clock::time_point;

  static TimePoint now() { return std::chrono::steady_clock::now(); }
  explicit Deadline(TimePoint end) : end_(end) {}

  TimePoint end_;
};

}  // namespace chprg

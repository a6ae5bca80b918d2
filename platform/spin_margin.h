// How far before a deadline a clock's sleep ends, so that the rest can be
// spun: learned from the host's wake-up lateness.
#pragma once

#include <cstdint>

namespace chprg {

/// The bounds of a host's margin. A sleep overshoots by the timer's slack and
/// the scheduler's wake-up latency; spinning across the usual overshoot
/// keeps a wait exact, and the upper bound keeps a loaded machine from
/// turning the wait into a busy loop.
struct SpinBounds {
  std::int64_t least_ns;
  std::int64_t most_ns;
  std::int64_t first_ns;
  /// Room kept above the lateness seen.
  std::int64_t headroom_ns;
};

class SpinMargin {
 public:
  explicit SpinMargin(const SpinBounds& bounds) : bounds_(bounds), margin_ns_(bounds.first_ns) {}

  std::int64_t ns() const { return margin_ns_; }

  /// Takes in a sleep that ended `late_ns` after it was asked to: the margin
  /// follows the usual lateness with room to spare, widened by at most a
  /// quarter per wake-up and narrowed slowly, within the bounds.
  void learn(std::int64_t late_ns);

  /// Waits until `deadline_ns` on the clock `now()` reads: `sleep_until()` to
  /// the margin before it, then `relax()` in a spin. Never returns early.
  template <typename Now, typename Sleep, typename Relax>
  void wait_until(std::int64_t deadline_ns, Now now, Sleep sleep_until, Relax relax) {
    std::int64_t at = now();
    const std::int64_t wake_at = deadline_ns - margin_ns_;
    if (at < wake_at) {
      sleep_until(wake_at);
      at = now();
      learn(at - wake_at);
    }
    while (at < deadline_ns) {
      relax();
      at = now();
    }
  }

 private:
  SpinBounds bounds_;
  std::int64_t margin_ns_;
};

}  // namespace chprg

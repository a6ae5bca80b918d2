// The host's monotonic clock, with exact waits that leave the core free.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/spin_margin.h"
#include "platform/wake_quickness.h"

namespace chprg {

/// The spin margin's bounds here: a sleep overshoots by 15 to 60 us as a
/// rule, idle or loaded, and now and then by milliseconds when the host is
/// slow to run us. The margin learns the rule and lets the exceptions pass
/// (the pacing benchmark shows the figures behind these values).
inline constexpr SpinBounds posix_spin_bounds{20'000, 200'000, 100'000, 10'000};

/// The time slice a clock's thread asks for: the least a normal thread gets.
inline constexpr std::uint64_t short_slice_ns = 100'000;

/// CLOCK_MONOTONIC. wait_until() sleeps on an absolute deadline to shortly
/// before it and spins the rest, so that it never returns early and is rarely
/// more than a few microseconds late, while the process stays nearly idle.
/// Constructing one, and the first wait on any other thread, sets that
/// thread's timer slack to the least the host allows (Linux), since the slack
/// is part of every wake-up's lateness, and asks for a short time slice, so
/// that a wake-up on a busy machine is not held off for a neighbour's slice.
class PosixClock : public Clock {
 public:
  PosixClock();

  std::int64_t now_ns() override;
  void wait_until(std::int64_t deadline_ns) override;
  /// After its sleep, the wait reads the thread's wait for a processor for
  /// the send that follows (see processor_wait.h); how long that read takes
  /// shows how quickly the host runs at this wake-up (see wake_quickness.h).
  /// The spin after it goes through the rehearsal while the one before took
  /// less than what is left of the wait. The hold it tells is how far past
  /// the wait's end (ended later for a quick wake-up, where it was) the
  /// spin's last read of the clock came: a rehearsal or a relax that the
  /// host held up.
  std::int64_t wait_ahead_of(std::int64_t due_ns, std::int64_t lead_ns,
                             Rehearsal* rehearsal) override;

  /// How far before a deadline the sleep ends now.
  std::int64_t spin_margin_ns() const { return spin_margin_.ns(); }

 private:
  SpinMargin spin_margin_{posix_spin_bounds};
  WakeQuickness wake_quickness_;
};

}  // namespace chprg

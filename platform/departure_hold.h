// When a stamped byte reached the wire, from its stamp and the send's return.
//
// A host that stamps a send's departure takes the stamp as the byte goes to
// the network device; the byte is on its way a moment later, and the send
// returns once the stack has handed it on. That way back from the stamp to
// the return is nearly the same from send to send. Now and then the host's
// processor is taken away between the stamp and the wire for tens of
// microseconds (a virtual machine's processor held by its host, an
// interrupt), the radio gets the byte that much later, and the send returns
// that much later too. A send that the scheduler preempted returns late as
// well, but the stack is not preempted on that stretch: its byte had left,
// and the time the thread waited for a processor is no hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/recent_middle.h"

namespace chprg {

/// How much longer than the usual way back a send may take, its wait for a
/// processor left out, before its byte counts as held.
inline constexpr std::int64_t return_allowance_ns = 5'000;
/// A hold counts for this at most, less the allowance. A send held up much
/// longer was mostly held after its byte left (the host's processor taken
/// for a while), but its byte may have been held some tens of microseconds
/// too: counted as held this long, it still makes no gap short.
inline constexpr std::int64_t return_hold_limit_ns = 100'000;
/// The usual way back is the middle one of the latest sends that did not
/// wait for a processor, once there are a few: the quick sends of the
/// connection's start are soon forgotten, and one odd way back moves it
/// little.
inline constexpr std::size_t return_window = 8;
inline constexpr std::size_t return_window_least = 3;
/// A send this soon after the one before finds the host's caches warm and
/// returns quicker than a paced one: it does not teach the usual way back.
inline constexpr std::int64_t return_quiet_ns = 1'000'000;

class DepartureHold {
 public:
  /// The departure of a send stamped at `stamp_ns` that returned at
  /// `returned_ns` (both on one clock), `waited_ns` of that spent waiting
  /// for a processor (nothing where the host cannot tell): the stamp, moved
  /// by as much as the rest of the way back exceeds the usual one plus the
  /// allowance, within the limit, when the wait is known.
  std::int64_t departure(std::int64_t stamp_ns, std::int64_t returned_ns,
                         std::optional<std::int64_t> waited_ns);

 private:
  /// The latest ways back of sends that did not wait.
  RecentMiddle<return_window> ways_back_;
  std::optional<std::int64_t> returned_ns_;  // of the send before
};

}  // namespace chprg

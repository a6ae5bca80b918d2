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
// well, but its byte had left: only an undisturbed send's late return tells
// of a hold.
#pragma once

#include <cstdint>
#include <optional>

namespace chprg {

/// How much longer than the quickest recent way back an undisturbed send
/// may take before its byte counts as held: the spread of the way back.
inline constexpr std::int64_t return_allowance_ns = 10'000;
/// A longer hold than this, less the allowance, is not the host's processor
/// held between stamp and wire: the departure stays at the stamp.
inline constexpr std::int64_t return_hold_limit_ns = 100'000;
/// How fast the quickest recent way back forgets a quick one, per send.
inline constexpr std::int64_t return_floor_rise_ns = 500;

class DepartureHold {
 public:
  /// The departure of a send stamped at `stamp_ns` that returned at
  /// `returned_ns` (both on one clock): the stamp, moved by as much as the
  /// way back exceeds the quickest recent one plus the allowance when the
  /// send ran `undisturbed` (no other thread took the processor since the
  /// send before returned) and the excess is within the limit.
  std::int64_t departure(std::int64_t stamp_ns, std::int64_t returned_ns, bool undisturbed);

 private:
  std::optional<std::int64_t> quickest_return_ns_;
};

}  // namespace chprg

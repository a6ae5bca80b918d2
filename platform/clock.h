// The monotonic clock behind every pause.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/rehearsal.h"

namespace chprg {

class Clock {
 public:
  virtual ~Clock() = default;

  /// Nanoseconds on a monotonic clock, from an arbitrary origin.
  virtual std::int64_t now_ns() = 0;

  /// Returns no earlier than `deadline_ns` on the same clock, and as soon
  /// after it as the host allows, without keeping a core busy for long.
  virtual void wait_until(std::int64_t deadline_ns) = 0;

  /// Waits for work due at `due_ns` that usually takes `lead_ns` to reach
  /// its goal once the wait ends (a send, up to its byte's departure):
  /// returns no earlier than due_ns - lead_ns. A host that can tell that it
  /// runs quicker than usual after this wake-up, and the work with it, ends
  /// the wait later by as much, within the lead. A host whose wait spins
  /// before it ends goes through `rehearsal` (when not null) over and over
  /// meanwhile, starting none that would run past the wait's end.
  ///
  /// Returns how long past its end the wait returned, as the clock saw it,
  /// the part it ended later on purpose left out: a host that held it (an
  /// interrupt in the spin, the processor taken for a while) made the work
  /// start that much late, and the work took its usual time from there.
  virtual std::int64_t wait_ahead_of(std::int64_t due_ns, std::int64_t lead_ns,
                                     Rehearsal* rehearsal) {
    static_cast<void>(rehearsal);
    const std::int64_t end = due_ns - lead_ns;
    wait_until(end);
    return std::max<std::int64_t>(now_ns() - end, 0);
  }
};

}  // namespace chprg

#include "platform/spin_margin.h"

#include <algorithm>

namespace chprg {

void SpinMargin::learn(std::int64_t late_ns) {
  // A later wake widens the margin by at most a quarter, so that one sleep
  // held off for milliseconds does not make the next waits spin long.
  const std::int64_t wanted = late_ns + late_ns / 4 + bounds_.headroom_ns;
  const std::int64_t next = wanted > margin_ns_ ? std::min(wanted, margin_ns_ + margin_ns_ / 4)
                                                : margin_ns_ - (margin_ns_ - wanted) / 32;
  margin_ns_ = std::clamp(next, bounds_.least_ns, bounds_.most_ns);
}

}  // namespace chprg

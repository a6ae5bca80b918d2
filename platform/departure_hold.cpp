#include "platform/departure_hold.h"

#include <algorithm>

namespace chprg {

std::int64_t DepartureHold::departure(std::int64_t stamp_ns, std::int64_t returned_ns,
                                      bool undisturbed) {
  const std::int64_t way_back = std::max<std::int64_t>(returned_ns - stamp_ns, 0);
  if (!quickest_return_ns_) {
    quickest_return_ns_ = way_back;
    return stamp_ns;
  }
  const std::int64_t held = way_back - *quickest_return_ns_ - return_allowance_ns;
  quickest_return_ns_ = std::min(way_back, *quickest_return_ns_ + return_floor_rise_ns);
  if (!undisturbed || held <= 0 || held > return_hold_limit_ns - return_allowance_ns) {
    return stamp_ns;
  }
  return stamp_ns + held;
}

}  // namespace chprg

#include "platform/departure_hold.h"

#include <algorithm>

namespace chprg {

std::int64_t DepartureHold::departure(std::int64_t stamp_ns, std::int64_t returned_ns,
                                      std::optional<std::int64_t> waited_ns) {
  const bool after_quiet = !returned_ns_ || stamp_ns - *returned_ns_ >= return_quiet_ns;
  returned_ns_ = returned_ns;
  if (!waited_ns) return stamp_ns;
  const std::int64_t way_back = std::max<std::int64_t>(returned_ns - stamp_ns, 0);
  const std::optional<std::int64_t> usual = ways_back_.middle(return_window_least);
  // Only a paced send that did not wait shows the way back itself.
  if (*waited_ns == 0 && after_quiet) ways_back_.add(way_back);
  if (!usual) return stamp_ns;
  // The wait may have come before the stamp as well; left out, it can only
  // make the hold look shorter.
  const std::int64_t held = way_back - *waited_ns - *usual - return_allowance_ns;
  if (held <= 0) return stamp_ns;
  return stamp_ns + std::min(held, return_hold_limit_ns - return_allowance_ns);
}

}  // namespace chprg

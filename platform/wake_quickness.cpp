#include "platform/wake_quickness.h"

#include <algorithm>

namespace chprg {

std::int64_t WakeQuickness::later_ns(std::int64_t read_ns) {
  const std::optional<std::int64_t> usual = reads_.middle(wake_read_window_least);
  reads_.add(read_ns);
  if (!usual) return 0;
  return std::clamp<std::int64_t>(*usual - read_ns, 0, wake_later_limit_ns);
}

}  // namespace chprg

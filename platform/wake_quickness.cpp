#include "platform/wake_quickness.h"

#include <algorithm>

namespace chprg {

std::int64_t WakeQuickness::later_ns(std::int64_t read_ns) {
  const std::size_t known = std::min(reads_seen_, wake_read_window);
  std::int64_t later = 0;
  if (known >= wake_read_window_least) {
    std::array<std::int64_t, wake_read_window> sorted = reads_;
    const auto middle = sorted.begin() + known / 2;
    std::nth_element(sorted.begin(), middle, sorted.begin() + known);
    later = std::clamp<std::int64_t>(*middle - read_ns, 0, wake_later_limit_ns);
  }
  reads_[reads_seen_++ % wake_read_window] = read_ns;
  return later;
}

}  // namespace chprg

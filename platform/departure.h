// When the last byte of a send left the host, where the host stamps it.
#pragma once

#include <cstdint>

namespace chprg {

/// Both on the monotonic clock. `stamped_ns` is when the host's stack took
/// the byte to its network device: the way there from the end of a pause is
/// what the pacing learns to start each send early by. `left_ns` is when
/// the byte left: the stamp, later where the byte was held after it; the
/// next pause is timed from it.
struct Departure {
  std::int64_t stamped_ns = 0;
  std::int64_t left_ns = 0;
};

}  // namespace chprg

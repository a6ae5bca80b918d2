// The bounded waits of a local serial device, the same on every host.
#pragma once

#include <chrono>

namespace chprg {

struct SerialDeviceLimits {
  /// How long one byte may take to reach the driver: the wait for room in a
  /// full driver queue (POSIX), the write time-out (Windows).
  std::chrono::milliseconds send_wait{2000};
  /// How long close() waits for the output queue to empty.
  std::chrono::milliseconds drain_wait{2000};
  /// The pause after the queue is empty: the UART's own FIFO (16 bytes,
  /// 33 ms at 4800 baud) and an adapter's buffer empty meanwhile.
  std::chrono::milliseconds close_pause{50};
};

}  // namespace chprg

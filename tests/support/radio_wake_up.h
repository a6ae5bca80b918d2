// The start of a transfer as a client of a radio's line makes it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/serial_device.h"

namespace chprg::testing {

/// Checks that the radio is ready (CTS asserted), sends the two wake-up
/// bytes with `after_first` and `after_second` after each, and checks that
/// the radio dropped CTS for them.
inline void expect_wake_up_drops_cts(SerialDevice& port, std::chrono::milliseconds after_first,
                                     std::chrono::milliseconds after_second) {
  EXPECT_TRUE(port.cts_asserted());
  port.send_byte(0x55);
  std::this_thread::sleep_for(after_first);
  port.send_byte(0x55);
  std::this_thread::sleep_for(after_second);
  EXPECT_FALSE(port.cts_asserted());
}

}  // namespace chprg::testing

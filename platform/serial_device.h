// The serial port to the radio, as the host's driver offers it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/file_system.h"
#include "platform/host_error.h"

namespace chprg {

/// Line settings of an open port. Flow control, output processing and
/// software handshakes are always off.
struct LineSettings {
  int baud = 4800;
  char parity = 'N';  // 'N', 'E' or 'O'
  int data_bits = 8;
  int stop_bits = 1;
  bool rts_asserted = false;
};

/// An open serial device. DTR is asserted and RTS as the settings say from
/// the open until close().
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  /// Hands one byte to the driver and returns at once; waits, bounded, only
  /// while the driver's queue is full.
  virtual HostError send_byte(std::uint8_t value) = 0;
  /// The level of CTS now: true when asserted. A device without modem lines
  /// reads false.
  virtual bool cts_asserted() = 0;
  /// CTS once the far end has had `bound` to release it. A device that
  /// learns of CTS changes late (a port reached over the network) samples
  /// until CTS reads negated or the bound has passed; a device that sees the
  /// line itself samples once.
  virtual bool cts_asserted_awaiting_release(std::chrono::milliseconds /*bound*/) {
    return cts_asserted();
  }
  /// Why the device's connection to the port broke, once it has (a network
  /// connection lost); no_host_error while it holds. After a break every
  /// send fails and CTS reads false.
  virtual HostError link_failure() const { return no_host_error; }
  /// Waits, bounded, for the output to drain, pauses briefly, negates DTR and
  /// releases the device. Further calls do nothing.
  virtual void close() = 0;
};

/// The ports "COM1" and "COM2" and the devices that stand for them.
class SerialPorts {
 public:
  virtual ~SerialPorts() = default;

  virtual HostResult<std::unique_ptr<SerialDevice>> open(std::string_view port_name,
                                                         const LineSettings& settings) = 0;
  /// The port as a file to read from, with its default settings.
  virtual HostResult<std::unique_ptr<File>> open_for_reading(std::string_view port_name) = 0;
};

}  // namespace chprg

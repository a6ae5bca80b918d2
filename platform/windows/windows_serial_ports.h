// COM ports on Windows: the serial driver through its Win32 calls.
//
// CHPRG_COM1 and CHPRG_COM2 name what stands for each port: "COMn" (any n,
// COM10 and up included), "\\.\COMn", another device path, or
// "rfc2217://HOST:PORT"; unset or empty, COM1 is COM1 and COM2 is COM2.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_device.h"

namespace chprg {

/// The bounded waits of a device.
struct SerialDeviceLimits {
  /// How long one byte may take to reach the driver (the write time-out).
  std::chrono::milliseconds send_wait{2000};
  /// How long close() waits for the output queue to empty.
  std::chrono::milliseconds drain_wait{2000};
  /// The pause after the queue is empty: the UART's own FIFO (16 bytes,
  /// 33 ms at 4800 baud) and an adapter's buffer empty meanwhile.
  std::chrono::milliseconds close_pause{50};
};

/// The device that stands for `port_name` ("COM1" or "COM2", with or without
/// a trailing colon), by the variables above; "COMn" is given as "\\.\COMn".
/// Empty for any other port name.
std::string serial_device_path(std::string_view port_name);

/// The device path of a port named as an operator names it: "COMn" (any
/// case) as "\\.\COMn", anything else as given.
std::string com_device_path(std::string_view named);

/// Opens the serial device at `path` ("\\.\COM7") for sending, for this
/// program alone: `settings`, every flow control and software handshake
/// off, DTR on and RTS as the settings say, a write time-out, pending input
/// discarded. Fails with permission_denied when another program holds the
/// port, no_such_file_or_directory when there is none,
/// inappropriate_io_control_operation for a device that is no serial port
/// and invalid_argument when the driver does not take the settings.
HostResult<std::unique_ptr<SerialDevice>> open_serial_device(const std::string& path,
                                                             const LineSettings& settings,
                                                             const SerialDeviceLimits& limits = {});

/// Opens the serial device at `path` to be read as a file, with the line
/// settings the port already has (set with MODE). Reads wait for data.
HostResult<std::unique_ptr<File>> open_serial_file(const std::string& path);

class WindowsSerialPorts : public SerialPorts {
 public:
  /// The device or URL that stands for COM1 or COM2, and its variable.
  PortDescription describe(std::string_view port_name) override;
  HostResult<std::unique_ptr<SerialDevice>> open(std::string_view port_name,
                                                 const LineSettings& settings) override;
  HostResult<std::unique_ptr<SerialDevice>> open_device(const std::string& device,
                                                        const LineSettings& settings) override;
  HostResult<std::unique_ptr<File>> open_for_reading(std::string_view port_name) override;

  /// Closes every device still open (DTR drops): for a process the system
  /// is about to end. Safe from another thread.
  void close_open_devices();

 private:
  class Tracked;
  friend class Tracked;
  void forget(Tracked* device);

  std::mutex mutex_;
  std::vector<Tracked*> open_;
};

}  // namespace chprg

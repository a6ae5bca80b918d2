// COM ports on Windows: the serial driver through its Win32 calls.
//
// CHPRG_COM1 and CHPRG_COM2 name what stands for each port: "COMn" (any n,
// COM10 and up included), "\\.\COMn", another device path, or
// "rfc2217://HOST:PORT"; unset, COM1 is COM1 and COM2 is COM2
// (platform/port_map.h).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapped_serial_ports.h"
#include "platform/network_socket.h"
#include "platform/serial_device.h"
#include "platform/serial_device_limits.h"

namespace chprg {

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

class WindowsSerialPorts : public MappedSerialPorts {
 public:
  WindowsSerialPorts() : MappedSerialPorts(host_port_naming(), host_network()) {}

  /// Opens as every host does, keeping the device for close_open_devices().
  HostResult<std::unique_ptr<SerialDevice>> open_target(const PortTarget& target,
                                                        const LineSettings& settings) override;

  /// Closes every device still open (DTR drops): for a process the system
  /// is about to end. Safe from another thread.
  void close_open_devices();

 protected:
  HostResult<std::unique_ptr<SerialDevice>> open_local(const std::string& path,
                                                       const LineSettings& settings) override;
  HostResult<std::unique_ptr<File>> open_local_for_reading(const std::string& path) override;

 private:
  class Tracked;
  friend class Tracked;
  void forget(Tracked* device);

  std::mutex mutex_;
  std::vector<Tracked*> open_;
};

}  // namespace chprg

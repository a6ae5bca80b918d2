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

#include "platform/local_serial_device.h"
#include "platform/mapped_serial_ports.h"
#include "platform/network_socket.h"
#include "platform/serial_device.h"

namespace chprg {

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

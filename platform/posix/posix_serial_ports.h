// COM1 and COM2 on POSIX serial devices (termios).
//
// CHPRG_COM1 and CHPRG_COM2 name the device that stands for each port (a path
// such as /dev/ttyUSB0, or a network URL); unset, COM1 is /dev/ttyS0 and COM2
// /dev/ttyS1 (platform/port_map.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/local_serial_device.h"
#include "platform/mapped_serial_ports.h"
#include "platform/network_socket.h"
#include "platform/serial_device.h"

namespace chprg {

/// The device paths of the terminals the system uses as its console now:
/// /dev/console, and on Linux the active ones of
/// /sys/class/tty/console/active (/dev/ttyS0, /dev/tty0). Read, not opened.
std::vector<std::string> active_system_consoles();

class PosixSerialPorts : public MappedSerialPorts {
 public:
  using ConsoleList = std::function<std::vector<std::string>()>;

  explicit PosixSerialPorts(ConsoleList consoles = active_system_consoles)
      : MappedSerialPorts(host_port_naming(), host_network()), consoles_(std::move(consoles)) {}

  /// True when `path` is, or leads to, the same device (by its number) as
  /// one of the consoles: /dev/serial0 is ttyS0 where that is the console.
  bool is_system_console(const std::string& path) override;

 protected:
  HostResult<std::unique_ptr<SerialDevice>> open_local(const std::string& path,
                                                       const LineSettings& settings) override;
  HostResult<std::unique_ptr<File>> open_local_for_reading(const std::string& path) override;
  std::string owner_group(const std::string& path) override;

 private:
  ConsoleList consoles_;
};

}  // namespace chprg

#include "platform/platform.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_network_socket.h"
#include "platform/posix/posix_serial_ports.h"
#include "platform/posix/posix_system_services.h"

namespace chprg {

MappedSerialPorts& host_serial_ports() {
  static PosixSerialPorts ports;
  return ports;
}

NetworkConnector& host_network() {
  static PosixNetworkConnector network;
  return network;
}

Platform& host_platform() {
  static PosixConsole console;
  static PosixSystemServices system;
  static PosixFileSystem files;
  static PosixClock clock;
  static Platform platform{console, system, files, host_serial_ports(), clock};
  return platform;
}

}  // namespace chprg

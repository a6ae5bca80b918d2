#include "platform/platform.h"
#include "platform/windows/windows_clock.h"
#include "platform/windows/windows_console.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_serial_ports.h"
#include "platform/windows/windows_system_services.h"
#include "platform/windows/winsock_network_socket.h"

namespace chprg {

namespace {

WindowsSerialPorts& windows_ports() {
  static WindowsSerialPorts ports;
  return ports;
}

}  // namespace

MappedSerialPorts& host_serial_ports() {
  return windows_ports();
}

NetworkConnector& host_network() {
  static WinsockNetworkConnector network;
  return network;
}

Platform& host_platform() {
  static WindowsConsole console;
  static WindowsSystemServices system;
  static WindowsFileSystem files;
  static WindowsSerialPorts& ports = windows_ports();
  static WindowsClock clock;
  static Platform platform = [] {
    // Closing the console window or ending the session drops DTR first.
    system.run_before_forced_end([] { ports.close_open_devices(); });
    return Platform{console, system, files, ports, clock};
  }();
  return platform;
}

}  // namespace chprg

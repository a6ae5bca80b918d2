#include "platform/platform.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_serial_ports.h"
#include "platform/posix/posix_system_services.h"

namespace chprg {

Platform& host_platform() {
  static PosixConsole console;
  static PosixSystemServices system;
  static PosixFileSystem files;
  static PosixSerialPorts ports;
  static PosixClock clock;
  static Platform platform{console, system, files, ports, clock};
  return platform;
}

}  // namespace chprg

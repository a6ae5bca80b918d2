#include "tools/ports/watched_port.h"

#include "platform/mapped_serial_ports.h"

namespace chprg {

PortTarget watched_target(const std::string& port) {
  return map_port_word(port);
}

HostResult<std::unique_ptr<SerialDevice>> open_watched_port(const PortTarget& target,
                                                            const LineSettings& line) {
  return host_serial_ports().open_target(target, line);
}

void explain_open_failure(const PortTarget& target, HostError error, std::FILE* err) {
  if (target.variable_empty()) {
    std::fprintf(err,
                 "chprg-ports: %s is set but empty: set it to the port's device, or unset it.\n",
                 target.variable.c_str());
    return;
  }
  if (target.network()) return;
  if (error == std::errc::permission_denied &&
      host_serial_ports().is_system_console(target.device)) {
    std::fprintf(err,
                 "chprg-ports: %s is the system console, not a port for the radio: map the port "
                 "to the radio's adapter instead.\n",
                 target.device.c_str());
    return;
  }
  explain_local_open_failure(target.device, error, err);
}

}  // namespace chprg

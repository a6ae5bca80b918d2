// The watched port on POSIX hosts: the programs' own mapping and opening of
// devices and networked ports, and the listing's knowledge of the node.
#include <algorithm>
#include <cctype>

#include "platform/posix/posix_serial_ports.h"
#include "platform/posix/rfc2217_serial_device.h"
#include "tools/ports/listing_report.h"
#include "tools/ports/node_access.h"
#include "tools/ports/port_holders.h"
#include "tools/ports/watched_port.h"

namespace chprg {

std::string watched_device(const std::string& port) {
  std::string name = port;
  if (name.ends_with(':')) name.pop_back();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (name == "1") name = "COM1";
  if (name == "2") name = "COM2";
  if (name == "COM1" || name == "COM2") return serial_device_path(name);
  return port;
}

bool is_networked_device(const std::string& device) {
  return device.starts_with(rfc2217_url_prefix);
}

HostResult<std::unique_ptr<SerialDevice>> open_watched_port(const std::string& device,
                                                            const LineSettings& line) {
  if (is_networked_device(device)) return open_rfc2217_device(device, line);
  return open_serial_device(device, line);
}

void explain_open_failure(const std::string& device, HostError error, std::FILE* err) {
  if (is_networked_device(device)) return;
  const SystemTree tree;
  if (error == std::errc::no_such_file_or_directory || error == std::errc::no_such_device) {
    std::fputs("chprg-ports: chprg-ports without --watch lists the serial ports.\n", err);
    return;
  }
  SerialPortInfo port;
  port.device = device;
  if (error == std::errc::permission_denied) {
    port.access = judge_node_access(tree, device, current_user());
    if (const std::string advice = access_advice(port); !advice.empty()) {
      std::fprintf(err, "chprg-ports: %s\n", advice.c_str());
    }
  } else if (error == std::errc::operation_would_block) {
    for (const PortHolder& holder : find_port_holders(tree, device)) {
      std::fprintf(err, "chprg-ports: %s\n", holder_text(holder).c_str());
    }
  }
}

}  // namespace chprg

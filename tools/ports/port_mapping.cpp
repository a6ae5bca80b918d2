#include "tools/ports/port_mapping.h"

#include <cstdlib>
#include <string>

#include "platform/posix/posix_serial_ports.h"
#include "platform/posix/rfc2217_serial_device.h"

namespace chprg {

std::vector<PortMapping> current_port_mappings(const SystemTree& tree) {
  std::vector<PortMapping> mappings;
  for (const char* port : {"COM1", "COM2"}) {
    PortMapping mapping;
    mapping.port = port;
    mapping.variable = std::string("CHPRG_") + port;
    const char* value = std::getenv(mapping.variable.c_str());
    mapping.from_variable = value != nullptr && *value != '\0';
    mapping.device = serial_device_path(port);
    mapping.networked = mapping.device.starts_with(rfc2217_url_prefix);
    mapping.exists = !mapping.networked && tree.status(mapping.device).has_value();
    mappings.push_back(mapping);
  }
  return mappings;
}

void mark_mapped_ports(const SystemTree& tree, std::vector<PortMapping>& mappings,
                       std::vector<SerialPortInfo>& ports) {
  for (PortMapping& mapping : mappings) {
    if (mapping.networked) continue;
    const std::optional<std::string> target = tree.resolve(mapping.device);
    for (SerialPortInfo& port : ports) {
      const bool same =
          port.device == mapping.device || (target && tree.resolve(port.device) == target);
      if (!same) continue;
      port.mapped_from.push_back(mapping.port);
      mapping.listed = true;
    }
  }
}

}  // namespace chprg

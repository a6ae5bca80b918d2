#include "tools/ports/port_mapping.h"

#include <string>

#include "tools/ports/com_port_mapping.h"

namespace chprg {

std::vector<PortMapping> current_port_mappings(const SystemTree& tree) {
  std::vector<PortMapping> mappings;
  for (const char* port : {"COM1", "COM2"}) {
    PortMapping mapping = com_port_mapping(port);
    mapping.exists =
        !mapping.networked && !mapping.device.empty() && tree.status(mapping.device).has_value();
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

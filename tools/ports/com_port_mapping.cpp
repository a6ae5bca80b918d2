#include "tools/ports/com_port_mapping.h"

#include "platform/port_map.h"

namespace chprg {

PortMapping com_port_mapping(const char* port) {
  const PortTarget target = map_port(port);
  PortMapping mapping;
  mapping.port = target.port;
  mapping.variable = target.variable;
  mapping.from_variable = target.variable_set;
  mapping.device = target.device;
  mapping.networked = target.network();
  return mapping;
}

}  // namespace chprg

// Where COM1 and COM2 lead now: the programs' own mapping (CHPRG_COM1,
// CHPRG_COM2 or the defaults), looked up in a system tree.
#pragma once

#include <vector>

#include "tools/ports/serial_port_listing.h"
#include "tools/ports/system_tree.h"

namespace chprg {

/// COM1 and COM2 as the programs would open them with this environment;
/// `exists` tells whether a local device is present in `tree`.
std::vector<PortMapping> current_port_mappings(const SystemTree& tree);

/// Marks the ports that COM1 and COM2 lead to (also through a link, such
/// as a by-id name) and sets each mapping's `listed`.
void mark_mapped_ports(const SystemTree& tree, std::vector<PortMapping>& mappings,
                       std::vector<SerialPortInfo>& ports);

}  // namespace chprg

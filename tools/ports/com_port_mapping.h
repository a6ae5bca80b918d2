// Where one of the programs' ports leads with this environment.
#pragma once

#include "tools/ports/serial_port_listing.h"

namespace chprg {

/// "COM1" or "COM2" as the programs would open it (CHPRG_COM1, CHPRG_COM2
/// or the host's default); `listed` and `exists` are the listing's to set.
PortMapping com_port_mapping(const char* port);

}  // namespace chprg

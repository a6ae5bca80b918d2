// The port a watch opens, mapped and opened as the programs do; what the
// host knows about a refused open is the one per-host part of
// chprg-ports --watch besides its stop (watch_stop.h).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/port_map.h"
#include "platform/serial_device.h"

namespace chprg {

/// Where a port name leads: COM1 and COM2 (also "1", "2", lower case, a
/// trailing colon) through the programs' mapping, anything else as given.
PortTarget watched_target(const std::string& port);

/// Opens what `target` leads to (a device or an rfc2217:// URL) as the
/// programs open a port: a variable set but empty and the system console
/// are refused.
HostResult<std::unique_ptr<SerialDevice>> open_watched_port(const PortTarget& target,
                                                            const LineSettings& line);

/// Writes to `err` why `target` would not open, where that is more than the
/// error says, and what to do: the variable to set, the group to join, the
/// process that holds it.
void explain_open_failure(const PortTarget& target, HostError error, std::FILE* err);

/// The host's part of that, for a local device (posix_watched_port.cpp,
/// windows_watched_port.cpp).
void explain_local_open_failure(const std::string& device, HostError error, std::FILE* err);

}  // namespace chprg

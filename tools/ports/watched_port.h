// The port a watch opens, as this host names and opens ports: the one
// per-host part of chprg-ports --watch besides its stop (watch_stop.h).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/serial_device.h"

namespace chprg {

/// Where a port name leads: COM1 and COM2 (also "1", "2", lower case, a
/// trailing colon) through the programs' mapping, anything else as given.
std::string watched_device(const std::string& port);

/// True for a port reached over the network, whose lines are asked for
/// over the connection.
bool is_networked_device(const std::string& device);

/// Opens `device` (a path or an rfc2217:// URL) as the programs open a port.
HostResult<std::unique_ptr<SerialDevice>> open_watched_port(const std::string& device,
                                                            const LineSettings& line);

/// Writes to `err` what the host knows about why a local device would not
/// open, and what to do: the group to join, the process that holds it.
void explain_open_failure(const std::string& device, HostError error, std::FILE* err);

}  // namespace chprg

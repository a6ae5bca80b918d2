// The listing of this host's ports, as the host finds them: the one
// per-host part of chprg-ports without --watch.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "tools/ports/serial_port_listing.h"

namespace chprg {

/// The ports of this host (or, on POSIX, of the system tree under `root`
/// when it is not "/"). Nothing, with the reason on `err`, when the listing
/// cannot be made.
std::optional<PortListing> list_host_ports(const std::string& root, std::FILE* err);

}  // namespace chprg

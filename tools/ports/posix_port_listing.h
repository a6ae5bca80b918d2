// The listing on POSIX hosts: the ports found in a system tree (sysfs,
// /dev, /proc, /etc), with their nodes' access and their holders.
//
// list_serial_ports() is defined once per host in its own file
// (linux_serial_ports.cpp, macos_serial_ports.cpp); the rest is shared.
#pragma once

#include <vector>

#include "tools/ports/node_access.h"
#include "tools/ports/serial_port_listing.h"
#include "tools/ports/system_tree.h"

namespace chprg {

/// The host's serial ports in `tree`, in natural order of their names, with
/// only what the host's way of finding them gives: device, stable names,
/// driver, kind, description and USB identity.
std::vector<SerialPortInfo> list_serial_ports(const SystemTree& tree);

/// The whole listing: the ports with access, holders and mappings, and the
/// brltty processes.
PortListing make_port_listing(const SystemTree& tree, const UserIdentity& user);

}  // namespace chprg

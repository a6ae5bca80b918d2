// Who holds a port, found from outside: the kernel's table of locks
// (/proc/locks) against the node's file, the lock files of the UUCP
// convention (/run/lock/LCK..ttyUSB0), and the processes that have the
// device open (/proc/PID/fd). The device itself is never opened.
#pragma once

#include <string>
#include <vector>

#include "tools/ports/serial_port_listing.h"
#include "tools/ports/system_tree.h"

namespace chprg {

/// The holders of the device at `device` (an inside path of `tree`): lock
/// holders first, then processes that have it open without a lock. A
/// process shows once, with its strongest hold. Processes the user may not
/// look into are not seen.
std::vector<PortHolder> find_port_holders(const SystemTree& tree, const std::string& device);

/// The processes whose name is `command`, by /proc/PID/comm.
std::vector<pid_t> find_processes_named(const SystemTree& tree, const std::string& command);

}  // namespace chprg

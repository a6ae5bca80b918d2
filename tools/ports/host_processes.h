// The host's processes and the device nodes they have open, where the host
// tells it otherwise than through a /proc tree (macOS: libproc).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace chprg {

struct HostProcesses {
  std::map<pid_t, std::string> commands;
  /// The processes that have each path under /dev open, each once.
  std::map<std::string, std::vector<pid_t>> openers;
};

/// Reads the table; false where the host has no such interface (Linux,
/// whose /proc the system tree reads). Processes the user may not look into
/// are left out.
bool read_host_processes(HostProcesses& processes);

}  // namespace chprg

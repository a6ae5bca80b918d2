// Linux tells its processes through /proc, which the system tree reads.
#include "tools/ports/host_processes.h"

namespace chprg {

bool read_host_processes(HostProcesses&) {
  return false;
}

}  // namespace chprg

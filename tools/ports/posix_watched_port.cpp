// Why a watched local device would not open, on POSIX hosts: the listing's
// knowledge of the node and of the processes that hold it.
#include "tools/ports/listing_report.h"
#include "tools/ports/node_access.h"
#include "tools/ports/port_holders.h"
#include "tools/ports/terminal_text.h"
#include "tools/ports/watched_port.h"

namespace chprg {

void explain_local_open_failure(const std::string& device, HostError error, std::FILE* err) {
  const SystemTree tree;
  if (error == std::errc::no_such_file_or_directory || error == std::errc::no_such_device) {
    std::fputs("chprg-ports: chprg-ports without --watch lists the serial ports.\n", err);
    return;
  }
  SerialPortInfo port;
  port.device = device;
  if (error == std::errc::permission_denied) {
    port.access = judge_node_access(tree, device, current_user());
    if (const std::string advice = access_advice(port); !advice.empty()) {
      std::fprintf(err, "chprg-ports: %s\n", terminal_text(advice).c_str());
    }
  } else if (error == std::errc::operation_would_block) {
    for (const PortHolder& holder : find_port_holders(tree, device)) {
      // A process names itself: what it chose must not act on the terminal.
      std::fprintf(err, "chprg-ports: %s\n", terminal_text(holder_text(holder)).c_str());
    }
  }
}

}  // namespace chprg

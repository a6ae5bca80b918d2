// Why a watched COM port would not open, on Windows.
#include "tools/ports/watched_port.h"

namespace chprg {

void explain_local_open_failure(const std::string& /*device*/, HostError error, std::FILE* err) {
  if (error == std::errc::no_such_file_or_directory || error == std::errc::no_such_device) {
    std::fputs(
        "chprg-ports: chprg-ports without --watch lists the COM ports; Device Manager "
        "shows an adapter's COM number under Ports (COM & LPT).\n",
        err);
  } else if (error == std::errc::device_or_resource_busy ||
             error == std::errc::operation_would_block) {
    std::fputs(
        "chprg-ports: another program has the port open (Windows gives a COM port to one "
        "program at a time): close it, then try again.\n",
        err);
  }
}

}  // namespace chprg

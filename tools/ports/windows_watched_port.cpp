// The watched port on Windows: the programs' own mapping and opening of COM
// ports and networked ports.
#include <algorithm>
#include <cctype>

#include "platform/windows/windows_serial_ports.h"
#include "platform/windows/winsock_rfc2217_device.h"
#include "tools/ports/watched_port.h"

namespace chprg {

std::string watched_device(const std::string& port) {
  std::string name = port;
  if (name.ends_with(':')) name.pop_back();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (name == "1") name = "COM1";
  if (name == "2") name = "COM2";
  if (name == "COM1" || name == "COM2") return serial_device_path(name);
  return com_device_path(port.ends_with(':') ? port.substr(0, port.size() - 1) : port);
}

bool is_networked_device(const std::string& device) {
  return device.starts_with(rfc2217_url_prefix);
}

HostResult<std::unique_ptr<SerialDevice>> open_watched_port(const std::string& device,
                                                            const LineSettings& line) {
  if (is_networked_device(device)) return open_rfc2217_device(device, line);
  return open_serial_device(device, line);
}

void explain_open_failure(const std::string& device, HostError error, std::FILE* err) {
  if (is_networked_device(device)) return;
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

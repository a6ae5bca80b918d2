// The mapped ports' network port: the network serial device over their
// connector. Built into the mapped ports' library; it stands here
// because the portable interfaces do not reach into this folder.
#include "platform/mapped_serial_ports.h"
#include "platform/rfc2217/network_serial_device.h"

namespace chprg {

HostResult<std::unique_ptr<SerialDevice>> MappedSerialPorts::open_network(
    const std::string& url, const LineSettings& settings) {
  return open_network_serial_device(url, settings, network_);
}

}  // namespace chprg

#include "platform/mapped_serial_ports.h"

namespace chprg {

using std::errc;

PortDescription MappedSerialPorts::describe(std::string_view port_name) {
  const PortTarget target = map(port_name);
  PortDescription description;
  description.device = target.device;
  description.variable = target.variable;
  description.variable_set = target.variable_set && !target.variable_empty();
  description.variable_empty = target.variable_empty();
  description.adapter_example = std::string(naming_.adapter_example);
  if (!target.device.empty() && !target.network()) {
    description.group = owner_group(target.device);
    description.system_console = is_system_console(target.device);
  }
  return description;
}

HostResult<std::unique_ptr<SerialDevice>> MappedSerialPorts::open(std::string_view port_name,
                                                                  const LineSettings& settings) {
  return open_target(map(port_name), settings);
}

HostResult<std::unique_ptr<SerialDevice>> MappedSerialPorts::open_device(
    const std::string& device, const LineSettings& settings) {
  PortTarget target;
  target.device = is_network_port(device) || naming_.device_path == nullptr
                      ? device
                      : naming_.device_path(device);
  return open_target(target, settings);
}

HostResult<std::unique_ptr<SerialDevice>> MappedSerialPorts::open_target(
    const PortTarget& target, const LineSettings& settings) {
  if (target.device.empty()) return {nullptr, errc::no_such_device};
  if (target.network()) return open_network(target.device, settings);
  if (is_system_console(target.device)) return {nullptr, errc::permission_denied};
  return open_local(target.device, settings);
}

HostResult<std::unique_ptr<File>> MappedSerialPorts::open_for_reading(std::string_view port_name) {
  const PortTarget target = map(port_name);
  // A network port only sends; read as a file it is no device.
  if (target.device.empty() || target.network()) return {nullptr, errc::no_such_device};
  if (is_system_console(target.device)) return {nullptr, errc::permission_denied};
  return open_local_for_reading(target.device);
}

}  // namespace chprg

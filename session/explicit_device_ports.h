// The host's ports with the port of a session opened on a device the
// session names itself (a path or URL) instead of the port's own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/serial_device.h"

namespace chprg {

class ExplicitDevicePorts : public SerialPorts {
 public:
  ExplicitDevicePorts(SerialPorts& ports, std::string device)
      : ports_(ports), device_(std::move(device)) {}

  PortDescription describe(std::string_view port_name) override {
    PortDescription description = ports_.describe(port_name);
    description.device = device_;
    description.variable_set = false;
    description.variable_empty = false;  // the port's variable is not what is opened
    return description;
  }
  HostResult<std::unique_ptr<SerialDevice>> open(std::string_view port_name,
                                                 const LineSettings& settings) override {
    static_cast<void>(port_name);
    return ports_.open_device(device_, settings);
  }
  HostResult<std::unique_ptr<SerialDevice>> open_device(const std::string& device,
                                                        const LineSettings& settings) override {
    return ports_.open_device(device, settings);
  }
  /// A channel file named "COM1:" still reads the port's own device.
  HostResult<std::unique_ptr<File>> open_for_reading(std::string_view port_name) override {
    return ports_.open_for_reading(port_name);
  }

 private:
  SerialPorts& ports_;
  std::string device_;
};

}  // namespace chprg

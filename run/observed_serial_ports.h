// The host's serial ports with every use of them noted in the run's
// LinkRecord; what the ports do is left exactly as it is.
#pragma once

#include <memory>
#include <string_view>

#include "platform/serial_device.h"
#include "run/link_record.h"

namespace chprg {

class ObservedSerialPorts : public SerialPorts {
 public:
  ObservedSerialPorts(SerialPorts& ports, LinkRecord& record) : ports_(ports), record_(record) {}

  /// The description of the port described last, taken before its open
  /// while memory is no concern.
  const PortDescription& opened_port() const { return opened_port_; }

  PortDescription describe(std::string_view port_name) override;
  HostResult<std::unique_ptr<SerialDevice>> open(std::string_view port_name,
                                                 const LineSettings& settings) override;
  HostResult<std::unique_ptr<SerialDevice>> open_device(const std::string& device,
                                                        const LineSettings& settings) override;
  HostResult<std::unique_ptr<File>> open_for_reading(std::string_view port_name) override {
    return ports_.open_for_reading(port_name);
  }

 private:
  HostResult<std::unique_ptr<SerialDevice>> observed(
      std::string_view port_name, HostResult<std::unique_ptr<SerialDevice>> opened,
      const LineSettings& settings);

  SerialPorts& ports_;
  LinkRecord& record_;
  PortDescription opened_port_;
};

}  // namespace chprg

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

  /// The description of the port opened last, taken before its open.
  const PortDescription& opened_port() const { return opened_port_; }
  /// Takes the description of `port_name` now, while memory is no concern.
  const PortDescription& describe_in_advance(std::string_view port_name);

  PortDescription describe(std::string_view port_name) override {
    return ports_.describe(port_name);
  }
  HostResult<std::unique_ptr<SerialDevice>> open(std::string_view port_name,
                                                 const LineSettings& settings) override;
  HostResult<std::unique_ptr<File>> open_for_reading(std::string_view port_name) override {
    return ports_.open_for_reading(port_name);
  }

 private:
  SerialPorts& ports_;
  LinkRecord& record_;
  PortDescription opened_port_;
};

}  // namespace chprg

// Serial ports for a run that must not touch any port.
#pragma once

#include "platform/serial_device.h"

namespace chprg {

/// Opens nothing: every open fails with operation_not_permitted, so that a
/// checker built on the programs' code can never send to or read from a radio.
class RefusingSerialPorts : public SerialPorts {
 public:
  HostResult<std::unique_ptr<SerialDevice>> open(std::string_view port_name,
                                                 const LineSettings& settings) override;
  HostResult<std::unique_ptr<File>> open_for_reading(std::string_view port_name) override;
};

}  // namespace chprg

#include "tools/check/refusing_serial_ports.h"

namespace chprg {

HostResult<std::unique_ptr<SerialDevice>> RefusingSerialPorts::open(std::string_view,
                                                                    const LineSettings&) {
  return {nullptr, std::errc::operation_not_permitted};
}

HostResult<std::unique_ptr<File>> RefusingSerialPorts::open_for_reading(std::string_view) {
  return {nullptr, std::errc::operation_not_permitted};
}

}  // namespace chprg

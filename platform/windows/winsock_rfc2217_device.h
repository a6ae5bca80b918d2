// A serial port reached over the network on Windows: Telnet with the
// COM-PORT-OPTION (RFC 2217) over Winsock. The protocol is the portable code
// in platform/rfc2217/; this file does the socket I/O around it.
#pragma once

#include <memory>
#include <string_view>

#include "platform/host_error.h"
#include "platform/serial_device.h"

namespace chprg {

/// The prefix that names a network serial port in place of a device path.
inline constexpr std::string_view rfc2217_url_prefix = "rfc2217://";

/// Connects to the serial server at `address` ("HOST:PORT", optionally after
/// rfc2217_url_prefix) and opens its port with `settings`, with the same
/// negotiation, bounds and errors as on every host: BINARY, SUPPRESS-GO-AHEAD
/// and COM-PORT-OPTION; baud rate, data size, parity, stop size, no flow
/// control, DTR on, RTS as the settings say, the modem-state mask and a purge
/// of the server's receiver; all within about two seconds. The device's
/// send_byte(), cts_asserted() and close() behave as on POSIX (close() asks
/// for DTR off before it ends the connection).
HostResult<std::unique_ptr<SerialDevice>> open_rfc2217_device(std::string_view address,
                                                              const LineSettings& settings);

}  // namespace chprg

// A serial port reached over the network: Telnet with the COM-PORT-OPTION
// (RFC 2217), as networked serial servers offer it.
#pragma once

#include <memory>
#include <string_view>

#include "platform/host_error.h"
#include "platform/serial_device.h"

namespace chprg {

/// The prefix that names a network serial port in place of a device path.
inline constexpr std::string_view rfc2217_url_prefix = "rfc2217://";

/// Connects to the serial server at `address` and opens its port with
/// `settings`. `address` is "HOST:PORT" or the same after rfc2217_url_prefix:
/// HOST is a host name, an IPv4 address or an IPv6 address in brackets
/// ("rfc2217://[::1]:7000"), PORT 1 to 65535.
///
/// The open negotiates BINARY both ways, SUPPRESS-GO-AHEAD and COM-PORT-OPTION,
/// then sets the baud rate, data size, parity, stop size, no flow control,
/// DTR on and RTS as `settings` says, asks for every modem-state change
/// (mask 0xFF) and purges what the server's port has received. Answers are
/// matched by their code, in any order; an answer the server never gives is
/// waited for within the open's bound and then done without. All of the
/// open takes at most about two seconds.
///
/// Fails with the host's error when the address is malformed
/// (invalid_argument), cannot be resolved (no_such_device_or_address),
/// refuses or cannot be reached (connection_refused, host_unreachable,
/// network_unreachable, ...), does not agree to COM-PORT-OPTION within the
/// bound (timed_out, or operation_not_supported when it refuses), answers a
/// line setting with another value (invalid_argument), or drops the
/// connection (connection_reset). None of these is a permission error.
///
/// The device: send_byte() hands the byte to the connection and returns at
/// once (0xFF goes out doubled); it fails with connection_reset,
/// broken_pipe or connection_aborted when the connection is gone, and with
/// timed_out when the server takes no data for two seconds. Data from the
/// server is read and discarded. cts_asserted() asks the server for the
/// current modem state and waits up to half a second for it, falling back to
/// the latest state the server reported (false when it never reported one
/// or the connection is gone). modem_lines() asks the same way and gives the
/// four lines of the state (timed_out when the server never reported one,
/// the connection's error when it is gone). close() waits briefly for the output to
/// leave, asks for DTR off, waits up to a second for the answer, and closes
/// the connection. A write to a closed connection never raises SIGPIPE.
HostResult<std::unique_ptr<SerialDevice>> open_rfc2217_device(std::string_view address,
                                                              const LineSettings& settings);

}  // namespace chprg

// A serial port reached over the network: Telnet with the COM-PORT-OPTION
// (RFC 2217), as networked serial servers offer it, over a host's socket.
#pragma once

#include <memory>
#include <string_view>

#include "platform/host_error.h"
#include "platform/network_socket.h"
#include "platform/serial_device.h"

namespace chprg {

/// Connects to the serial server at `address` through `network` and opens
/// its port with `settings`. `address` is "HOST:PORT" or the same after the
/// scheme "rfc2217://": HOST is a host name, an IPv4 address or an IPv6
/// address in brackets ("rfc2217://[::1]:7000"), PORT 1 to 65535.
///
/// The open runs a ComPortClientSession: BINARY both ways, SUPPRESS-GO-AHEAD
/// and COM-PORT-OPTION, then the line settings, no flow control, DTR on, RTS
/// as `settings` says, every modem-state change asked for (mask 0xFF) and
/// what the server's port has received purged. The port is open once the
/// server has confirmed the baud rate, data size, parity, stop size and flow
/// control with the values asked; the other answers are taken when they
/// come. All of the open, name resolution and connect included, takes at
/// most about two seconds.
///
/// Fails when the address is malformed (invalid_argument), cannot be
/// resolved (no_such_device_or_address), refuses or cannot be reached
/// (connection_refused, host_unreachable, network_unreachable, ...), does not
/// agree to COM-PORT-OPTION or confirm every line setting within the bound
/// (timed_out, or operation_not_supported when it refuses the option),
/// answers a line setting with another value (invalid_argument), or drops
/// the connection (connection_reset). None of these is a permission error.
///
/// The device: send_byte() hands the byte to the connection in one send
/// (0xFF goes out doubled) and returns at once; it reads from the connection
/// only what has arrived. last_departure() is the socket's stamp of that
/// send, where the host stamps them. It fails with connection_reset, broken_pipe or
/// connection_aborted when the connection is gone (link_failure() then says
/// so), with server_closed_error once the server has closed its side, and
/// with timed_out when the server takes no data for two seconds. A server
/// that leaves more than a few bytes unacknowledged for two seconds has lost
/// the link (connection_aborted); so has one that has not acknowledged
/// everything by the end of await_delivery(). A stop that
/// ask_while_waiting()'s question asks ends a wait within about 20 ms.
/// Data from the server is read and discarded. cts_asserted() asks the server
/// for the current modem state and waits up to half a second for it, falling
/// back to the latest state the server reported (false when it never
/// reported one or the connection is gone); a server that left a question
/// unanswered is not waited for again. cts_asserted_awaiting_release() keeps
/// asking until CTS reads negated or the bound passes. modem_lines() asks as
/// cts_asserted() does and gives the four lines of the state (timed_out when
/// the server never reported one, the connection's error when it is gone).
/// close() waits, bounded, until the server has acknowledged what was sent
/// (where the host can tell), pauses for the last bytes to leave the
/// server's port, asks for DTR off (also to a server that closed its side),
/// waits for the answer, and closes the connection with a FIN: all of that
/// within half a second.
HostResult<std::unique_ptr<SerialDevice>> open_network_serial_device(std::string_view address,
                                                                     const LineSettings& settings,
                                                                     NetworkConnector& network);

}  // namespace chprg

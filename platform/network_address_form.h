// The form of the address of a network serial port, "HOST:PORT", judged
// without connecting and without memory: what the port map reads, and what
// the hints tell the operator when a value does not read.
#pragma once

#include <cstdint>
#include <string_view>

namespace chprg {

/// What keeps a text from being "HOST:PORT".
enum class AddressFault {
  none,
  no_port,            // "host", "host:", "[::1]"
  no_host,            // ":2217"
  bad_host,           // blanks or other characters no host name has; "::1:7000"
  port_not_a_number,  // "host:x", "host:+7"
  text_after_port,    // "host:2217/", "host:2217 "
  port_out_of_range,  // "host:99999"; "host:0" unless port 0 is allowed
};

/// The first fault of `text` as "HOST:PORT", where HOST is a host name or
/// IPv4 address, or an IPv6 address in brackets ("[::1]:7000"), and PORT a
/// decimal number up to 65535 and at least `lowest_port` (1 for a server to
/// connect to, 0 where any free port will do).
AddressFault find_address_fault(std::string_view text, std::uint16_t lowest_port = 1);

}  // namespace chprg

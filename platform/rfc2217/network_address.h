// The TCP address of a network serial port: "HOST:PORT".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace chprg {

struct NetworkAddress {
  std::string host;  // a name, an IPv4 address, or an IPv6 address without brackets
  std::uint16_t port = 0;
};

/// Reads "HOST:PORT", where HOST is a host name or IPv4 address, or an IPv6
/// address in brackets ("[::1]:7000"), and PORT a decimal number 0 to 65535.
/// Nothing when the text is not of that form: an empty host, a bare IPv6
/// address, a missing, signed or too large port, blanks or anything after
/// the port.
std::optional<NetworkAddress> parse_network_address(std::string_view text);

/// What keeps a text from being the "HOST:PORT" of a network serial port.
enum class AddressFault {
  none,
  no_port,            // "host", "host:", "[::1]"
  no_host,            // ":2217"
  bad_host,           // blanks or other characters no host name has; "::1:7000"
  port_not_a_number,  // "host:x", "host:+7"
  text_after_port,    // "host:2217/", "host:2217 "
  port_out_of_range,  // "host:99999", "host:0"
};

/// The first fault of `text` as the address of a serial server to connect
/// to; none when parse_network_address() reads it and its port is not 0.
/// Connects to nothing: for saying what is wrong before trying.
AddressFault find_address_fault(std::string_view text);

/// The address as "HOST:PORT", with an IPv6 host in brackets.
std::string format_network_address(const NetworkAddress& address);

}  // namespace chprg

// The TCP address of a network serial port: "HOST:PORT".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/network_address_form.h"

namespace chprg {

struct NetworkAddress {
  std::string host;  // a name, an IPv4 address, or an IPv6 address without brackets
  std::uint16_t port = 0;
};

/// Reads "HOST:PORT", where HOST is a host name or IPv4 address, or an IPv6
/// address in brackets ("[::1]:7000"), and PORT a decimal number 0 to 65535.
/// Nothing when the text is not of that form (find_address_fault() tells
/// why): an empty host, a bare IPv6 address, a missing, signed or too large
/// port, blanks or anything after the port.
std::optional<NetworkAddress> parse_network_address(std::string_view text);

/// The address as "HOST:PORT", with an IPv6 host in brackets.
std::string format_network_address(const NetworkAddress& address);

}  // namespace chprg

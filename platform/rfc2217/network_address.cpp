#include "platform/rfc2217/network_address.h"

namespace chprg {

std::optional<NetworkAddress> parse_network_address(std::string_view text) {
  // Port 0 reads: a listener takes any free port.
  if (find_address_fault(text, 0) != AddressFault::none) return std::nullopt;
  const bool bracketed = text.front() == '[';
  const std::size_t colon = bracketed ? text.find(']') + 1 : text.rfind(':');
  unsigned port = 0;
  for (const char c : text.substr(colon + 1)) port = port * 10 + static_cast<unsigned>(c - '0');
  return NetworkAddress{std::string(bracketed ? text.substr(1, colon - 2) : text.substr(0, colon)),
                        static_cast<std::uint16_t>(port)};
}

std::string format_network_address(const NetworkAddress& address) {
  const bool ipv6 = address.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace chprg

#include "platform/rfc2217/network_address.h"

#include <algorithm>

namespace chprg {
namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool is_host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Hex digits, colons and dots, and a zone after '%' ("fe80::1%eth0").
bool is_ipv6_text(std::string_view host) {
  return host.find(':') != std::string_view::npos &&
         std::all_of(host.begin(), host.end(),
                     [](char c) { return c == ':' || c == '%' || is_host_character(c); });
}

}  // namespace

std::optional<NetworkAddress> parse_network_address(std::string_view text) {
  std::string_view host;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (!is_ipv6_text(host)) return std::nullopt;
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    rest = text.substr(colon);
    if (!std::all_of(host.begin(), host.end(), is_host_character)) return std::nullopt;
  }
  if (host.empty() || rest.empty() || rest.front() != ':') return std::nullopt;
  const auto port = parse_port(rest.substr(1));
  if (!port) return std::nullopt;
  return NetworkAddress{std::string(host), *port};
}

AddressFault find_address_fault(std::string_view text) {
  // The same reading as parse_network_address(), without its memory.
  std::string_view host;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return AddressFault::bad_host;
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (!host.empty() && !is_ipv6_text(host)) return AddressFault::bad_host;
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
      return text.empty() ? AddressFault::no_host : AddressFault::no_port;
    }
    host = text.substr(0, colon);
    rest = text.substr(colon);
    if (!std::all_of(host.begin(), host.end(), is_host_character)) return AddressFault::bad_host;
  }
  if (host.empty()) return AddressFault::no_host;
  if (rest.size() < 2 || rest.front() != ':') return AddressFault::no_port;
  const std::string_view port = rest.substr(1);
  const std::size_t digits = std::min(port.find_first_not_of("0123456789"), port.size());
  if (digits == 0) return AddressFault::port_not_a_number;
  if (digits < port.size()) return AddressFault::text_after_port;
  const std::optional<std::uint16_t> number = parse_port(port);
  return number && *number != 0 ? AddressFault::none : AddressFault::port_out_of_range;
}

std::string format_network_address(const NetworkAddress& address) {
  const bool ipv6 = address.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace chprg

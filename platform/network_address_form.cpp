#include "platform/network_address_form.h"

#include <algorithm>

namespace chprg {
namespace {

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

AddressFault find_address_fault(std::string_view text, std::uint16_t lowest_port) {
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
  if (digits > 5) return AddressFault::port_out_of_range;
  unsigned value = 0;
  for (const char c : port) value = value * 10 + static_cast<unsigned>(c - '0');
  return value > 65535 || value < lowest_port ? AddressFault::port_out_of_range
                                              : AddressFault::none;
}

}  // namespace chprg

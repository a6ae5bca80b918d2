#include "platform/rfc2217/com_port_option.h"

#include "platform/rfc2217/telnet_codes.h"
#include "platform/rfc2217/telnet_encoder.h"

namespace chprg::com_port {

void append_com_port_command(std::vector<std::uint8_t>& out, std::uint8_t code,
                             std::span<const std::uint8_t> value) {
  // Written in place: a question for the modem state during a transfer
  // costs no allocation when `out` has room.
  out.insert(out.end(), {telnet::iac, telnet::sb, telnet::option::com_port_option});
  append_data(out, std::span<const std::uint8_t>(&code, 1));
  append_data(out, value);
  out.insert(out.end(), {telnet::iac, telnet::se});
}

std::vector<std::uint8_t> baud_rate_value(std::uint32_t baud) {
  return {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
          static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
}

std::optional<std::uint32_t> read_baud_rate(std::span<const std::uint8_t> value) {
  if (value.size() < 4) return std::nullopt;
  return (std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
         (std::uint32_t{value[2]} << 8) | std::uint32_t{value[3]};
}

}  // namespace chprg::com_port

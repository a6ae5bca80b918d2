#include "platform/rfc2217/telnet_encoder.h"

#include "platform/rfc2217/telnet_codes.h"

namespace chprg {

void append_data(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) {
    out.push_back(b);
    if (b == telnet::iac) out.push_back(telnet::iac);
  }
}

void append_negotiation(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option) {
  out.insert(out.end(), {telnet::iac, verb, option});
}

void append_subnegotiation(std::vector<std::uint8_t>& out, std::uint8_t option,
                           std::span<const std::uint8_t> payload) {
  out.insert(out.end(), {telnet::iac, telnet::sb, option});
  append_data(out, payload);
  out.insert(out.end(), {telnet::iac, telnet::se});
}

}  // namespace chprg

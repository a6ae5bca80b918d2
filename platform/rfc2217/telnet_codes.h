// The Telnet command bytes and the options that a serial line over Telnet
// uses (Telnet protocol, BINARY, SUPPRESS-GO-AHEAD, COM-PORT-OPTION).
#pragma once

#include <cstdint>

namespace chprg::telnet {

inline constexpr std::uint8_t se = 240;    // end of a subnegotiation
inline constexpr std::uint8_t nop = 241;   // no operation
inline constexpr std::uint8_t ga = 249;    // go ahead
inline constexpr std::uint8_t sb = 250;    // start of a subnegotiation
inline constexpr std::uint8_t will = 251;  // the sender offers or agrees to use an option
inline constexpr std::uint8_t wont = 252;  // the sender refuses or stops using an option
inline constexpr std::uint8_t do_ = 253;   // the sender asks or agrees that the peer use it
inline constexpr std::uint8_t dont = 254;  // the sender refuses or stops the peer's use
inline constexpr std::uint8_t iac = 255;   // interpret as command; doubled in data

namespace option {
inline constexpr std::uint8_t binary = 0;
inline constexpr std::uint8_t echo = 1;
inline constexpr std::uint8_t suppress_go_ahead = 3;
inline constexpr std::uint8_t com_port_option = 44;
}  // namespace option

/// True for WILL, WONT, DO and DONT.
inline constexpr bool is_negotiation_verb(std::uint8_t byte) {
  return byte >= will && byte <= dont;
}

}  // namespace chprg::telnet

// Bytes that go out on a Telnet connection.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace chprg {

/// Appends data bytes, each 0xFF doubled (IAC IAC) so that the peer reads
/// it as data.
void append_data(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);

/// Appends IAC `verb` `option`; `verb` is WILL, WONT, DO or DONT.
void append_negotiation(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option);

/// Appends IAC SB `option` `payload` IAC SE, each 0xFF of the payload doubled.
void append_subnegotiation(std::vector<std::uint8_t>& out, std::uint8_t option,
                           std::span<const std::uint8_t> payload);

}  // namespace chprg

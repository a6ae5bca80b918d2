// The modem-status registers whose CTS bit tells the radio's state.
#pragma once

#include <cstdint>

namespace chprg {

inline constexpr std::uint16_t com1_status_port = 0x3FE;
inline constexpr std::uint16_t com2_status_port = 0x2FE;

}  // namespace chprg

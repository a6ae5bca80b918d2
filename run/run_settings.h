// The settings of one run, settled from the command line.
#pragma once

#include <cstdint>
#include <string>

namespace chprg {

inline constexpr std::uint16_t com1_status_port = 0x3FE;
inline constexpr std::uint16_t com2_status_port = 0x2FE;

struct RunSettings {
  std::string channel_file = "QDT4261.FRQ";
  /// "COM1" or "COM2"; changes together with status_port.
  std::string port_name = "COM1";
  /// The modem-status register of the chosen port.
  std::uint16_t status_port = com1_status_port;
  /// Set when the usage text was printed; such a run does nothing else.
  bool help_shown = false;
};

}  // namespace chprg

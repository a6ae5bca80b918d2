// The settings of one run, settled from the command line.
#pragma once

#include <cstdint>
#include <string>

#include "link/status_port.h"

namespace chprg {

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

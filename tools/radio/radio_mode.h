// How the emulated radio behaves, and the names the command line and the
// report give it.
#pragma once

#include <optional>
#include <string_view>

namespace chprg {

/// ready: CTS asserted until the two wake-up bytes, then negated; the image follows.
/// off:   CTS never asserted; no byte is expected.
/// deaf:  CTS stays asserted; exactly the two wake-up bytes are expected.
enum class RadioMode { ready, off, deaf };

/// "ready", "off" or "deaf".
constexpr const char* radio_mode_name(RadioMode mode) {
  switch (mode) {
    case RadioMode::ready:
      return "ready";
    case RadioMode::off:
      return "off";
    case RadioMode::deaf:
      return "deaf";
  }
  return "?";
}

/// The mode of that name; nothing for any other text.
constexpr std::optional<RadioMode> parse_radio_mode(std::string_view name) {
  for (const RadioMode mode : {RadioMode::ready, RadioMode::off, RadioMode::deaf}) {
    if (name == radio_mode_name(mode)) return mode;
  }
  return std::nullopt;
}

}  // namespace chprg

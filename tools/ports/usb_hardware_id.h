// The USB identity in a Windows hardware id: "USB\VID_0403&PID_6001&REV_0600",
// or a driver's own bus with the same fields ("FTDIBUS\VID_0403+PID_6001+...").
#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "tools/ports/serial_port_listing.h"

namespace chprg {

/// The vendor and product ids (four lower-case hex digits each) of a
/// hardware id that names both; nothing otherwise.
inline std::optional<UsbIdentity> usb_identity_from_hardware_id(std::string_view id) {
  const auto four_hex_after = [&](std::string_view field) -> std::optional<std::string> {
    for (std::size_t at = 0; at + field.size() + 4 <= id.size(); ++at) {
      bool same = true;
      for (std::size_t i = 0; i < field.size() && same; ++i) {
        same = std::toupper(static_cast<unsigned char>(id[at + i])) == field[i];
      }
      if (!same) continue;
      if (at > 0 && std::isalnum(static_cast<unsigned char>(id[at - 1]))) continue;
      std::string digits(id.substr(at + field.size(), 4));
      bool hex = true;
      for (char& c : digits) {
        hex = hex && std::isxdigit(static_cast<unsigned char>(c));
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      const std::size_t after = at + field.size() + 4;
      if (hex && (after == id.size() || !std::isxdigit(static_cast<unsigned char>(id[after])))) {
        return digits;
      }
    }
    return std::nullopt;
  };
  const std::optional<std::string> vendor = four_hex_after("VID_");
  const std::optional<std::string> product = four_hex_after("PID_");
  if (!vendor || !product) return std::nullopt;
  UsbIdentity usb;
  usb.vendor_id = *vendor;
  usb.product_id = *product;
  return usb;
}

}  // namespace chprg

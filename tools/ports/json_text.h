// JSON text for the tool's --json output.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace chprg {

/// `text` as a JSON string, quoted; control characters and bytes that are
/// not UTF-8 are escaped (the latter as U+FFFD), so that any name the system
/// gives still makes a valid document.
inline std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A whole, shortest-form UTF-8 sequence passes; anything else does not.
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
      bool whole = length != 0 && c < 0xF5 && i + length <= text.size();
      for (std::size_t k = 1; whole && k < length; ++k) {
        whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      }
      if (whole && length == 3) {
        const auto second = static_cast<unsigned char>(text[i + 1]);
        whole = !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second >= 0xA0);
      }
      if (whole && length == 4) {
        const auto second = static_cast<unsigned char>(text[i + 1]);
        whole = !(c == 0xF0 && second < 0x90) && !(c == 0xF4 && second >= 0x90);
      }
      if (whole) {
        out.append(text.substr(i, length));
        i += length - 1;
      } else {
        out += "\\ufffd";
      }
    }
  }
  out += '"';
  return out;
}

inline const char* json_bool(bool value) {
  return value ? "true" : "false";
}

}  // namespace chprg

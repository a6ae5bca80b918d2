// printf-style formatting into a std::string, for the emulator's short texts.
#pragma once

#include <cstdio>
#include <string>

namespace chprg {

/// The text of `pattern` with `values`; cut at 255 bytes, which no text of
/// the emulator comes near.
template <typename... Values>
std::string format_text(const char* pattern, Values... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

}  // namespace chprg

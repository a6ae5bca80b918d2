#include "tools/check/shown_cell.h"

#include <algorithm>
#include <cstdio>

namespace chprg {
namespace {

void append_byte_code(std::string& out, unsigned char byte) {
  char code[5];
  std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(byte));
  out += code;
}

// The length of the well-formed UTF-8 character at the start of `text`, 0
// when it is none (overlong forms and surrogates included).
std::size_t character_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string shown_cell(std::string_view utf8, std::size_t longest) {
  return "\"" + escaped_cell(utf8, longest) + "\"";
}

std::string escaped_cell(std::string_view utf8, std::size_t longest) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t length = character_length(utf8.substr(i));
    if (i + std::max<std::size_t>(length, 1) > longest) break;
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (length == 0) {
      append_byte_code(out, lead);
      ++i;
      continue;
    }
    if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      // U+0080 to U+009F: controls that a terminal may obey.
      append_byte_code(out, lead);
      append_byte_code(out, static_cast<unsigned char>(utf8[i + 1]));
    } else if (length > 1) {
      out.append(utf8.substr(i, length));
    } else if (lead == '\t') {
      out += "\\t";
    } else if (lead == '\r') {
      out += "\\r";
    } else if (lead == '\n') {
      out += "\\n";
    } else if (lead == '"' || lead == '\\') {
      out += '\\';
      out += static_cast<char>(lead);
    } else if (lead < 0x20 || lead == 0x7F) {
      append_byte_code(out, lead);
    } else {
      out += static_cast<char>(lead);
    }
    i += length;
  }
  return i < utf8.size() ? out + "..." : out;
}

}  // namespace chprg

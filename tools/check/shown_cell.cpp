#include "tools/check/shown_cell.h"

#include <algorithm>

#include "platform/byte_code.h"
#include "platform/utf8_sequence.h"

namespace chprg {

std::string shown_cell(std::string_view utf8, std::size_t longest) {
  return "\"" + escaped_cell(utf8, longest) + "\"";
}

std::string escaped_cell(std::string_view utf8, std::size_t longest) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // 1 for ASCII, 0 for a byte that begins no character.
    const std::size_t length = lead < 0x80 ? 1 : utf8_sequence_length(utf8.substr(i));
    if (i + std::max<std::size_t>(length, 1) > longest) break;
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

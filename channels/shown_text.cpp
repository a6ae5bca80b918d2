#include "channels/shown_text.h"

#include "platform/byte_code.h"
#include "platform/code_page_437.h"

namespace chprg {
namespace {

void append_escaped(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  if (byte < 0x20 || byte == 0x7F) {
    append_byte_code(out, byte);
  } else {
    out += static_cast<char>(byte);
  }
}

}  // namespace

std::string shown_text(std::string_view cp437, std::size_t longest) {
  const bool cut = cp437.size() > longest;
  std::string escaped;
  for (const char c : cut ? cp437.substr(0, longest) : cp437) {
    append_escaped(escaped, static_cast<unsigned char>(c));
  }
  return "\"" + cp437_to_utf8(escaped) + (cut ? "...\"" : "\"");
}

}  // namespace chprg

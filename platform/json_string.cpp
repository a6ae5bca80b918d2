#include "platform/json_string.h"

#include "platform/code_page_437.h"
#include "platform/utf8_sequence.h"

namespace chprg {
namespace {

// The escape of an ASCII byte, or an empty view for one that stands for
// itself.
std::string_view ascii_escape(unsigned char byte, char (&room)[8]) {
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      break;
  }
  // DEL is valid JSON, but a terminal that shows the document would act on it.
  if (byte >= 0x20 && byte != 0x7F) return {};
  constexpr char hex[] = "0123456789abcdef";
  room[0] = '\\';
  room[1] = 'u';
  room[2] = '0';
  room[3] = '0';
  room[4] = hex[byte >> 4];
  room[5] = hex[byte & 0xF];
  return {room, 6};
}

}  // namespace

std::string_view next_json_piece(std::string_view& text, TextBytes bytes, char (&room)[8]) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) {
    const std::string_view escape = ascii_escape(first, room);
    if (!escape.empty()) {
      text.remove_prefix(1);
      return escape;
    }
  } else if (bytes == TextBytes::code_page_437) {
    const std::size_t length = cp437_to_utf8(text[0], room);
    text.remove_prefix(1);
    return {room, length};
  } else if (utf8_sequence_length(text) == 0) {
    text.remove_prefix(1);
    return "\\ufffd";
  }
  // The longest run that stands for itself.
  std::size_t end = 0;
  while (end < text.size()) {
    const auto byte = static_cast<unsigned char>(text[end]);
    if (byte < 0x80) {
      if (!ascii_escape(byte, room).empty()) break;
      ++end;
    } else if (bytes == TextBytes::utf8) {
      const std::size_t length = utf8_sequence_length(text.substr(end));
      if (length == 0) break;
      end += length;
    } else {
      break;
    }
  }
  const std::string_view piece = text.substr(0, end);
  text.remove_prefix(end);
  return piece;
}

std::string json_string(std::string_view text, TextBytes bytes) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text, bytes);
  return out;
}

}  // namespace chprg

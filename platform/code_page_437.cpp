#include "platform/code_page_437.h"

#include <span>

namespace chprg {
namespace {

constexpr char16_t upper_half[128] = {
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç',      u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä',
    u'Å', u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û',      u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥',
    u'₧', u'ƒ', u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ',      u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼',
    u'¡', u'«', u'»', u'░', u'▒', u'▓', u'│', u'┤',      u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗',
    u'╝', u'╜', u'╛', u'┐', u'└', u'┴', u'┬', u'├',      u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩',
    u'╦', u'╠', u'═', u'╬', u'╧', u'╨', u'╤', u'╥',      u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘',
    u'┌', u'█', u'▄', u'▌', u'▐', u'▀', u'α', u'ß',      u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ',
    u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩', u'≡',      u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈',
    u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};

void append_utf8(std::string& out, char16_t c) {
  if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (c & 0x3F));
}

// The upper half as plain ASCII: a letter without its accent, a box-drawing
// character as the nearest line of ASCII, anything else as "?".
constexpr const char* plain_upper_half[128] = {
    "C", "u",  "e",  "a",  "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "A",  "A",  // 0x80
    "E", "ae", "AE", "o",  "o", "o", "u", "u", "y", "O", "U", "c", "L", "Y", "Pt", "f",
    "a", "i",  "o",  "u",  "n", "N", "a", "o", "?", "-", "-", "?", "?", "!", "<",  ">",  // 0xA0
    "#", "#",  "#",  "|",  "+", "+", "+", "+", "+", "+", "|", "+", "+", "+", "+",  "+",
    "+", "+",  "+",  "+",  "-", "+", "+", "+", "+", "+", "+", "+", "+", "=", "+",  "+",  // 0xC0
    "+", "+",  "+",  "+",  "+", "+", "+", "+", "+", "+", "+", "#", "#", "#", "#",  "#",
    "a", "ss", "G",  "p",  "S", "s", "u", "t", "F", "T", "O", "d", "?", "f", "e",  "?",  // 0xE0
    "=", "+-", ">=", "<=", "?", "?", "/", "~", "o", ".", ".", "?", "n", "2", "#",  " ",
};

// The plain form of one character; `ascii` holds a character that is its
// own plain form.
std::string_view plain_of(char32_t c, char& ascii) {
  if (c < 0x80) {
    ascii = static_cast<char>(c);
    return {&ascii, 1};
  }
  for (std::size_t i = 0; i < 128; ++i) {
    if (upper_half[i] == c) return plain_upper_half[i];
  }
  switch (c) {  // the Hungarian letters that code page 437 lacks, and punctuation
    case U'\u0150':
    case U'\u00D3':
      return "O";
    case U'\u0151':
      return "o";
    case U'\u0170':
    case U'\u00DA':
      return "U";
    case U'\u0171':
      return "u";
    case U'\u00CD':
      return "I";
    case U'\u00C1':
      return "A";
    case U'\u2013':
    case U'\u2014':
    case U'\u2192':
      return c == U'\u2192' ? "->" : "-";
    case U'\u2018':
    case U'\u2019':
      return "'";
    case U'\u201C':
    case U'\u201D':
    case U'\u201E':
      return "\"";
    case U'\u2026':
      return "...";
    default:
      return "?";
  }
}

}  // namespace

std::size_t cp437_to_utf8(char cp437, char out[3]) {
  const auto b = static_cast<unsigned char>(cp437);
  if (b < 0x80) {
    out[0] = cp437;
    return 1;
  }
  const char16_t c = upper_half[b - 0x80];
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (c >> 12));
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

std::string_view cp437_to_plain(char cp437) {
  static constexpr char ascii[128] = {
      0,   1,   2,   3,   4,   5,   6,   7,    8,   9,   10,  11,  12,   13,  14,  15,
      16,  17,  18,  19,  20,  21,  22,  23,   24,  25,  26,  27,  28,   29,  30,  31,
      ' ', '!', '"', '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',',  '-', '.', '/',
      '0', '1', '2', '3', '4', '5', '6', '7',  '8', '9', ':', ';', '<',  '=', '>', '?',
      '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G',  'H', 'I', 'J', 'K', 'L',  'M', 'N', 'O',
      'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W',  'X', 'Y', 'Z', '[', '\\', ']', '^', '_',
      '`', 'a', 'b', 'c', 'd', 'e', 'f', 'g',  'h', 'i', 'j', 'k', 'l',  'm', 'n', 'o',
      'p', 'q', 'r', 's', 't', 'u', 'v', 'w',  'x', 'y', 'z', '{', '|',  '}', '~', 127,
  };
  const auto b = static_cast<unsigned char>(cp437);
  if (b < 0x80) return {&ascii[b], 1};
  return plain_upper_half[b - 0x80];
}

std::string cp437_to_plain(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char byte : cp437) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80) {
      out += byte;
    } else {
      out += plain_upper_half[b - 0x80];
    }
  }
  return out;
}

std::size_t utf8_to_plain_into(std::string_view& utf8, std::span<char> out) {
  std::size_t written = 0;
  while (!utf8.empty()) {
    const auto lead = static_cast<unsigned char>(utf8[0]);
    const std::size_t length = lead < 0x80    ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 0;
    char ascii = '?';
    std::string_view piece = "?";  // a stray or cut-off byte
    std::size_t taken = 1;
    if (length != 0 && length <= utf8.size()) {
      char32_t c = length == 1 ? lead : lead & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) {
        c = (c << 6) | (static_cast<unsigned char>(utf8[k]) & 0x3F);
      }
      piece = plain_of(c, ascii);
      taken = length;
    }
    if (written + piece.size() > out.size()) break;
    for (const char p : piece) out[written++] = p;
    utf8.remove_prefix(taken);
  }
  return written;
}

std::string utf8_to_plain(std::string_view utf8) {
  std::string out;
  char buffer[256];
  while (!utf8.empty()) out.append(buffer, utf8_to_plain_into(utf8, buffer));
  return out;
}

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (const char byte : cp437) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80) {
      out += byte;
    } else {
      append_utf8(out, upper_half[b - 0x80]);
    }
  }
  return out;
}

}  // namespace chprg

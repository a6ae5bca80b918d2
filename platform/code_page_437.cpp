#include "platform/code_page_437.h"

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

void append_plain(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  for (std::size_t i = 0; i < 128; ++i) {
    if (upper_half[i] == c) {
      out += plain_upper_half[i];
      return;
    }
  }
  switch (c) {  // the Hungarian letters that code page 437 lacks, and punctuation
    case U'\u0150':
      out += 'O';
      return;
    case U'\u0151':
      out += 'o';
      return;
    case U'\u0170':
      out += 'U';
      return;
    case U'\u0171':
      out += 'u';
      return;
    case U'\u00CD':
      out += 'I';
      return;
    case U'\u00D3':
      out += 'O';
      return;
    case U'\u00DA':
      out += 'U';
      return;
    case U'\u00C1':
      out += 'A';
      return;
    case U'\u2013':
    case U'\u2014':
      out += '-';
      return;
    case U'\u2018':
    case U'\u2019':
      out += '\'';
      return;
    case U'\u201C':
    case U'\u201D':
    case U'\u201E':
      out += '"';
      return;
    case U'\u2026':
      out += "...";
      return;
    default:
      out += '?';
  }
}

}  // namespace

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

std::string utf8_to_plain(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > utf8.size()) {
      out += '?';  // a stray or cut-off byte
      ++i;
      continue;
    }
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    append_plain(out, c);
    i += static_cast<std::size_t>(length);
  }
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

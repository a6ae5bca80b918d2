#include "channels/number_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "errors/error_number.h"

namespace chprg {
namespace {

constexpr std::size_t examined_limit = 255;
constexpr int kept_digits_limit = 18;  // 10^18 - 1 still fits in 63 bits

// An exponent this large decides the outcome alone: the kept digits and the
// 255 bytes shift the magnitude by a few hundred at most. Holding longer
// exponents here keeps the arithmetic from overflowing.
constexpr std::int32_t exponent_ceiling = 100000;

bool is_leading_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool is_ignored_in_decimal(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_decimal_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_exponent_letter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd';
}

// The value of `c` as a digit of `base` (8 or 16), or -1.
int based_digit(char c, int base) {
  int digit = -1;
  if (c >= '0' && c <= '9') {
    digit = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    digit = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    digit = c - 'a' + 10;
  }
  return digit < base ? digit : -1;
}

// Whether a whole number fits the type that `suffix` names; other suffixes
// ask nothing.
bool fits_suffix(char suffix, std::int64_t value) {
  if (suffix == '%') return value >= INT16_MIN && value <= INT16_MAX;
  if (suffix == '&') return value >= INT32_MIN && value <= INT32_MAX;
  return true;
}

bool demands_whole_number(char c) {
  return c == '%' || c == '&';
}

// digits * 10^exponent correctly rounded to double, or infinity when it
// rounds there. The decimal is written without a point, so no locale can
// change how strtod() reads it (libc++ before LLVM 20 has no from_chars for
// double); strtod() rounds correctly, to 0 or a subnormal as well.
double round_to_double(std::uint64_t digits, std::int32_t exponent) {
  char text[48];
  char* const end = text + sizeof text - 1;
  char* at = std::to_chars(text, end, digits).ptr;
  *at++ = 'e';
  at = std::to_chars(at, end, exponent).ptr;
  *at = '\0';
  return std::strtod(text, nullptr);
}

NumberReading read_decimal(std::string_view text) {
  std::size_t at = 0;
  // The next byte that counts, or NUL at the end (a NUL fits nowhere either).
  auto next = [&]() -> char {
    while (at < text.size() && is_ignored_in_decimal(text[at])) ++at;
    return at < text.size() ? text[at] : '\0';
  };

  char c = next();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    ++at;
    c = next();
  }

  bool has_digits = false;
  bool has_point = false;
  std::uint64_t kept = 0;
  int kept_count = 0;
  std::int32_t scale = 0;  // power of ten that `kept` stands at
  for (;; ++at, c = next()) {
    if (is_decimal_digit(c)) {
      has_digits = true;
      const unsigned digit = static_cast<unsigned>(c - '0');
      if (kept_count == 0 && digit == 0) {
        if (has_point) --scale;
      } else if (kept_count < kept_digits_limit) {
        kept = kept * 10 + digit;
        ++kept_count;
        if (has_point) --scale;
      } else if (!has_point) {
        ++scale;  // dropped, but it still counts toward the magnitude
      }
    } else if (c == '.' && !has_point) {
      has_point = true;
    } else {
      break;
    }
  }

  bool has_exponent = false;
  if (is_exponent_letter(c)) {
    has_exponent = true;
    ++at;
    c = next();
    bool exponent_negative = false;
    if (c == '+' || c == '-') {
      exponent_negative = c == '-';
      ++at;
      c = next();
    }
    std::int32_t exponent = 0;
    for (; is_decimal_digit(c); ++at, c = next()) {
      exponent = std::min(exponent * 10 + (c - '0'), exponent_ceiling);
    }
    scale += exponent_negative ? -exponent : exponent;
  }

  NumberReading reading;
  reading.has_digits = has_digits;
  if (!has_digits) return reading;  // no number: 0, and nothing to type

  if (kept != 0) {
    const double magnitude = round_to_double(kept, scale);
    if (std::isinf(magnitude)) {
      reading.error = error_number::overflow;
      return reading;
    }
    reading.value = negative ? -magnitude : magnitude;
  } else {
    reading.value = negative ? -0.0 : 0.0;
  }

  if (demands_whole_number(c)) {
    // With digits dropped, the 18 kept ones alone exceed either range.
    const bool whole = !has_point && !has_exponent;
    const auto signed_kept = static_cast<std::int64_t>(kept);
    if (!whole || !fits_suffix(c, negative ? -signed_kept : signed_kept)) {
      reading.error = error_number::type_mismatch;
    }
  }
  return reading;
}

// The digits after "&", "&H" or "&O"; `text` starts after the "&".
NumberReading read_based(std::string_view text) {
  int base = 8;
  if (!text.empty() && (text[0] == 'H' || text[0] == 'h')) {
    base = 16;
    text.remove_prefix(1);
  } else if (!text.empty() && (text[0] == 'O' || text[0] == 'o')) {
    text.remove_prefix(1);
  }
  text = text.substr(0, examined_limit);

  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  bool has_digits = false;
  bool too_wide = false;
  std::uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const int digit = based_digit(text[at], base);
    if (digit < 0) break;
    has_digits = true;
    if (!too_wide) {
      magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
      too_wide = magnitude > UINT32_MAX;
    }
  }

  NumberReading reading;
  reading.has_digits = has_digits;
  if (too_wide) {
    reading.error = error_number::overflow;
    return reading;
  }
  // The signed result decides the width: 0..0xFFFF is read as 16 bits,
  // anything else, a negative result too, as 32 bits.
  const auto result =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  const std::int32_t value = result >= 0 && result <= 0xFFFF
                                 ? static_cast<std::int16_t>(result)
                                 : static_cast<std::int32_t>(static_cast<std::uint32_t>(result));
  reading.value = value;
  if (has_digits && at < text.size() && !fits_suffix(text[at], value)) {
    reading.error = error_number::type_mismatch;
  }
  return reading;
}

}  // namespace

NumberReading read_number(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_leading_blank(text[start])) ++start;
  text.remove_prefix(start);
  if (!text.empty() && text[0] == '&') return read_based(text.substr(1));
  return read_decimal(text.substr(0, examined_limit));
}

}  // namespace chprg

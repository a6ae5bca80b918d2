// read_number on any bytes: it ends, reports only its two errors, and agrees
// with the C library's correctly rounded strtod on plain decimals of at most
// 18 significant digits.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "channels/number_reader.h"
#include "errors/error_number.h"

namespace {

// Digits, one point, an "e" exponent with digits; at most 18 significant
// digits, so the reader keeps them all.
bool is_plain_decimal(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  int mantissa_digits = 0;
  int significant = 0;
  bool point = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      ++mantissa_digits;
      if (significant > 0 || c != '0') ++significant;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (mantissa_digits == 0 || significant > 18) return false;
  if (at < text.size()) {
    if (text[at] != 'e' && text[at] != 'E') return false;
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (at == text.size()) return false;
    for (; at < text.size(); ++at) {
      if (text[at] < '0' || text[at] > '9') return false;
    }
  }
  return text.size() <= 255;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const chprg::NumberReading reading = chprg::read_number(text);
  if (reading.error != 0 && reading.error != chprg::error_number::overflow &&
      reading.error != chprg::error_number::type_mismatch) {
    std::abort();
  }
  if (reading.error == 0 && !std::isfinite(reading.value)) std::abort();
  if (!reading.has_digits && reading.error == 0 && reading.value != 0.0) std::abort();

  if (is_plain_decimal(text)) {
    const std::string copy(text);  // strtod wants a terminated string
    const double expected = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(expected) != (reading.error == chprg::error_number::overflow)) std::abort();
    if (reading.error == 0 && std::memcmp(&expected, &reading.value, sizeof expected) != 0) {
      std::abort();
    }
  }
  return 0;
}

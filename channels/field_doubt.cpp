#include "channels/field_doubt.h"

#include "channels/frequency_code.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace chprg {
namespace {

// A text that begins with a frequency of the band, in MHz with any number
// of decimals or in kHz: what a writer of a channel line puts there, whether
// the programs read it so or not.
bool looks_like_band_frequency(std::string_view part) {
  while (!part.empty() && part.front() == '"') part.remove_prefix(1);
  const std::size_t length = std::min(part.find_first_not_of("0123456789."), part.size());
  if (length == 0 || length > 24) return false;
  char number[32];
  part.copy(number, length);
  number[length] = '\0';
  const double value = std::strtod(number, nullptr);
  return (value >= 430.0 && value <= 440.0) || (value >= 430000.0 && value <= 440000.0);
}

// "434,500" as the programs read it: "434.500"; "434,5" as "434.500", since
// the megahertz form needs three decimals; "439,9875" in kHz, "439987.5".
std::string with_point(std::string_view whole, std::string_view fraction) {
  if (whole.size() != 3) return std::string(whole) + "." + std::string(fraction);
  if (fraction.size() <= 3) {
    return std::string(whole) + "." + std::string(fraction) + std::string(3 - fraction.size(), '0');
  }
  return std::string(whole) + std::string(fraction.substr(0, 3)) + "." +
         std::string(fraction.substr(3));
}

}  // namespace

std::string_view first_part(std::string_view value) {
  return value.substr(0, value.find_first_of(" \t"));
}

bool holds_number(std::string_view text) {
  const FrequencyReading reading = describe_frequency(text);
  return reading.error != 0 || reading.replaced != ReplacementReason::no_number;
}

bool looks_tab_separated(std::string_view value) {
  const std::size_t tab = value.find('\t');
  if (tab == std::string_view::npos) return false;
  const std::size_t next = value.find_first_not_of('\t', tab);
  return next != std::string_view::npos && holds_number(first_part(value));
}

bool looks_like_channel_line(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line[start] == ';') return false;
  int frequencies = 0;
  for (std::size_t at = start; at < line.size() && frequencies < 2;) {
    const std::size_t stop = std::min(line.find_first_of(" \t,", at), line.size());
    if (stop > at && looks_like_band_frequency(line.substr(at, stop - at))) ++frequencies;
    at = stop + 1;
  }
  return frequencies == 2;
}

// A line that is a channel line once its numbers with a decimal comma are
// written with a point, as a spreadsheet in many languages writes them:
// that line, with the points. A quoted field keeps its commas, so a line
// with a quote is none.
std::optional<std::string> with_decimal_points(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n')) {
    line.remove_suffix(1);
  }
  if (line.find('"') != std::string_view::npos) return std::nullopt;
  const auto digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  std::string text;
  bool changed = false;
  for (std::size_t at = 0; at <= line.size();) {
    const std::size_t stop = std::min(line.find(' ', at), line.size());
    const std::string_view word = line.substr(at, stop - at);
    const std::size_t comma = word.find(',');
    if (comma != std::string_view::npos && digits(word.substr(0, comma)) &&
        digits(word.substr(comma + 1))) {
      text += with_point(word.substr(0, comma), word.substr(comma + 1));
      changed = true;
    } else {
      text += word;
    }
    if (stop == line.size()) break;
    text += ' ';
    at = stop + 1;
  }
  if (!changed || !looks_like_channel_line(text)) return std::nullopt;
  return text;
}

}  // namespace chprg

#include "tools/check/frequency_explanation.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "channels/frequency_code_type.h"

namespace chprg {
namespace {

constexpr char band_text[] = "the band 430.000-440.000 MHz";

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

bool point_rule_applies(std::string_view text) {
  return text.size() >= 4 && text[3] == '.';
}

// The leading run of digits and points, after any TABs in front.
std::string_view leading_number(std::string_view text) {
  const std::size_t start = text.find_first_not_of('\t');
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  return text.substr(0, text.find_first_not_of("0123456789."));
}

bool reads_in_band(std::string_view text) {
  const FrequencyReading reading = describe_frequency(text);
  return reading.error == 0 && reading.replaced == ReplacementReason::none;
}

}  // namespace

std::string megahertz_text(double kilohertz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f MHz", kilohertz / 1000.0);
  return text;
}

std::string coded_frequency_text(FrequencyCode code) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3f MHz (0x%04X)", frequency_of_code(code) / 1000.0,
                static_cast<unsigned>(code));
  return text;
}

std::string replacement_reason_text(std::string_view text, const FrequencyReading& reading) {
  std::string reason;
  if (reading.replaced == ReplacementReason::no_number) {
    reason = "it holds no number";
  } else {
    reason = point_rule_applies(text) ? "with its 4th character \".\" dropped it reads as "
                                      : "it reads as ";
    reason += number_text(reading.value) + " kHz";
    switch (reading.replaced) {
      case ReplacementReason::negative:
        reason += ", a negative number";
        break;
      case ReplacementReason::below_band:
        reason += std::string(", below ") + band_text;
        break;
      case ReplacementReason::above_band:
        reason += std::string(", above ") + band_text;
        break;
      case ReplacementReason::none:
      case ReplacementReason::no_number:
        break;
    }
  }
  if (text.find('\t') != std::string_view::npos) {
    reason += "; the TAB in it is part of the text, not a separator";
  }
  return reason;
}

std::optional<std::string> probable_meaning(std::string_view text) {
  const std::string_view number = leading_number(text);
  if (number.empty() || number.find('.') != number.rfind('.')) return std::nullopt;
  const double megahertz = std::strtod(std::string(number).c_str(), nullptr);
  if (!(megahertz >= 430.0 && megahertz <= 440.0)) return std::nullopt;

  const double kilohertz = megahertz * 1000.0;
  char written[32];
  if (std::abs(kilohertz - std::round(kilohertz)) < 1e-6) {
    // Megahertz with three decimals; a unit behind the number may stay.
    std::snprintf(written, sizeof written, "%.3f", megahertz);
    const std::string meant =
        std::string(written) + std::string(text.substr(text.find(number) + number.size()));
    if (reads_in_band(meant)) return meant;
  }
  std::snprintf(written, sizeof written, "%.10g", kilohertz);
  if (reads_in_band(written)) return std::string(written);
  return std::nullopt;
}

double raster_offset_khz(const FrequencyReading& reading) {
  return frequency_of_code(reading.code) - static_cast<double>(reading.kilohertz);
}

}  // namespace chprg

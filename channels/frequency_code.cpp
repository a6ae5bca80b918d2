#include "channels/frequency_code.h"

#include <cmath>
#include <string>

#include "channels/number_reader.h"
#include "errors/error_number.h"
#include "errors/run_time_error.h"

namespace chprg {
namespace {

constexpr double channel_step_khz = 12.5;
constexpr double step_offset = 16384;
constexpr double complement_base = 65535;

// The megahertz form "435.125" becomes the kilohertz text 435125: a point in
// the fourth place, and only there, is deleted.
NumberReading read_after_point_rule(std::string_view text) {
  if (text.size() < 4 || text[3] != '.') return read_number(text);
  std::string joined(text.substr(0, 3));
  joined.append(text.substr(4));
  return read_number(joined);
}

double round_half_to_even(double value) {
  const double below = std::floor(value);
  const double rest = value - below;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0.0)) return below + 1.0;
  return below;
}

ReplacementReason replacement_reason(const NumberReading& number, float khz) {
  if (!number.has_digits) return ReplacementReason::no_number;
  if (number.value < 0.0) return ReplacementReason::negative;
  if (khz < lower_band_edge_khz) return ReplacementReason::below_band;
  if (khz > upper_band_edge_khz) return ReplacementReason::above_band;
  return ReplacementReason::none;
}

}  // namespace

FrequencyReading describe_frequency(std::string_view text) {
  const NumberReading number = read_after_point_rule(text);
  FrequencyReading reading;
  reading.value = number.value;
  reading.error = number.error;
  if (reading.error != 0) return reading;

  // Round to nearest, ties to even; beyond the largest single plus half a
  // unit in its last place this gives infinity.
  const auto khz = static_cast<float>(number.value);
  if (std::isinf(khz)) {
    reading.error = error_number::overflow;
    return reading;
  }
  reading.replaced = replacement_reason(number, khz);
  reading.kilohertz = reading.replaced == ReplacementReason::none ? khz : replacement_frequency_khz;

  // In the band a single is a whole number of 1/32 kHz, so the quotient is
  // exact at every tie (an odd multiple of 6.25 kHz) and far from one
  // elsewhere.
  const double steps =
      (static_cast<double>(reading.kilohertz) - lower_band_edge_khz) / channel_step_khz;
  reading.code =
      static_cast<FrequencyCode>(complement_base - round_half_to_even(steps + step_offset));
  return reading;
}

FrequencyCode encode_frequency(std::string_view text) {
  const FrequencyReading reading = describe_frequency(text);
  if (reading.error != 0) raise_run_time_error(reading.error);
  return reading.code;
}

}  // namespace chprg

// Frequency texts of the channel file turned into radio codes.
#pragma once

#include <cstdint>
#include <string_view>

#include "channels/frequency_code_type.h"
#include "channels/radio_model.h"

namespace chprg {

// The programs' radio's band.
inline constexpr float lower_band_edge_khz = radio_4261.lower_band_edge_khz;
inline constexpr float upper_band_edge_khz = radio_4261.upper_band_edge_khz;
/// Takes the place of any text that gives no frequency inside the band.
inline constexpr float replacement_frequency_khz = radio_4261.replacement_frequency_khz;

/// Why a text's frequency was replaced by replacement_frequency_khz.
enum class ReplacementReason : std::uint8_t {
  none,        // the text's own frequency is used
  no_number,   // no digit where the number should be ("ABC", "&H", "-")
  negative,    // a value below 0
  below_band,  // 0 to below 430000 kHz after rounding to single precision
  above_band,  // above 440000 kHz after rounding to single precision
};

/// Everything encode_frequency() decides about one text, for callers that
/// want to know more than the code (a checker of channel files). Computing it
/// raises nothing and changes nothing.
struct FrequencyReading {
  /// The number read from the text after the point rule.
  double value = 0.0;
  /// The frequency coded: the value rounded to single precision, or the
  /// replacement frequency.
  float kilohertz = 0.0f;
  FrequencyCode code = 0;
  ReplacementReason replaced = ReplacementReason::none;
  /// 0, or the run-time error encode_frequency() ends the run with:
  /// 6 "Overflow" or 13 "Type mismatch". The other fields then mean nothing.
  int error = 0;
};

/// The reading of one frequency text (see encode_frequency), never raising.
FrequencyReading describe_frequency(std::string_view text);

/// The code of one frequency text: kHz, or MHz with three integer digits and
/// three decimals.
///
/// A text of four or more bytes whose fourth byte is "." loses that byte
/// ("435.125" reads as 435125); the rest is read by read_number() and
/// rounded to single precision. A text that gives no number, a negative
/// one, or one outside 430000..440000 kHz gives the code of 435000 kHz.
/// The frequency is rounded to the nearest 12.5 kHz step, halves to the
/// even step; the code is 0xBFFF minus the step, 0xBCDF..0xBFFF.
///
/// Ends the run with 6 "Overflow" for a value too large for double or
/// single precision, or hexadecimal or octal digits needing more than 32
/// bits, and with 13 "Type mismatch" for a "%" or "&" suffix that the number
/// does not satisfy. Keeps no state; the same text always gives the same code.
FrequencyCode encode_frequency(std::string_view text);

}  // namespace chprg

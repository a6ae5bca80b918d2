// The 16-bit code of one frequency, as the radio stores it.
#pragma once

#include <cstdint>

namespace chprg {

/// 0xBFFF minus the number of 12.5 kHz steps from 430000 kHz: only 0xBCDF
/// (440000 kHz) to 0xBFFF (430000 kHz) occur. Stored high byte first.
using FrequencyCode = std::uint16_t;

inline constexpr FrequencyCode highest_code = 0xBFFF;
inline constexpr FrequencyCode lowest_code = 0xBCDF;

/// The frequency in kHz that a code in lowest_code..highest_code stands for.
inline constexpr double frequency_of_code(FrequencyCode code) {
  return 430000.0 + (highest_code - code) * 12.5;
}

}  // namespace chprg

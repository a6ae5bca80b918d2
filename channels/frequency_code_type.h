// The 16-bit code of one frequency, as the radio stores it.
#pragma once

#include <cstdint>

namespace chprg {

/// 0xBFFF minus the number of 12.5 kHz steps from 430000 kHz: only 0xBCDF
/// (440000 kHz) to 0xBFFF (430000 kHz) occur. Stored high byte first.
using FrequencyCode = std::uint16_t;

inline constexpr FrequencyCode highest_code = 0xBFFF;
inline constexpr FrequencyCode lowest_code = 0xBCDF;

}  // namespace chprg

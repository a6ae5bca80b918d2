// What a frequency text gives, in words an operator understands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "channels/frequency_code.h"

namespace chprg {

/// A frequency in kHz as "435.125 MHz".
std::string megahertz_text(double kilohertz);

/// The frequency a code stands for, with the code: "435.125 MHz (0xBE65)".
std::string coded_frequency_text(FrequencyCode code);

/// Why the text's frequency was replaced by the replacement frequency, as the
/// programs read it: "with its 4th character "." dropped it reads as 4351
/// kHz, below the band 430.000-440.000 MHz".
std::string replacement_reason_text(std::string_view text, const FrequencyReading& reading);

/// A text that gives the frequency the operator probably meant, when one can
/// be told: "435.1" was meant as 435.100 MHz and "435.100" gives it. The
/// text offered always reads inside the band.
std::optional<std::string> probable_meaning(std::string_view text);

/// How far the channel the radio tunes lies from the frequency the text
/// gave, in kHz: the code's 12.5 kHz step minus the frequency read.
double raster_offset_khz(const FrequencyReading& reading);

}  // namespace chprg

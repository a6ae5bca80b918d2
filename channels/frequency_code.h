// Frequency texts of the channel file turned into radio codes.
#pragma once

#include <string_view>

#include "channels/frequency_code_type.h"

namespace chprg {

/// The code of one frequency text (kHz, or MHz with three integer digits and
/// three decimals). A text outside 430000..440000 kHz gives the code of
/// 435000 kHz. Ends the run with 6 "Overflow" or 13 "Type mismatch".
FrequencyCode encode_frequency(std::string_view text);

}  // namespace chprg

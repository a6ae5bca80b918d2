// encode_frequency on any bytes: a code of the band or one of its two
// run-time errors, in agreement with describe_frequency.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "channels/frequency_code.h"
#include "errors/error_number.h"
#include "errors/run_time_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace chprg;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const FrequencyReading reading = describe_frequency(text);

  int raised = 0;
  FrequencyCode code = 0;
  try {
    code = encode_frequency(text);
  } catch (const RunTimeError& e) {
    raised = e.number();
  }
  if (raised != reading.error) std::abort();
  if (raised != 0) {
    if (raised != error_number::overflow && raised != error_number::type_mismatch) std::abort();
    return 0;
  }

  if (code != reading.code || code < lowest_code || code > highest_code) std::abort();
  const float khz = reading.kilohertz;
  if (khz < lower_band_edge_khz || khz > upper_band_edge_khz) std::abort();
  if (reading.replaced == ReplacementReason::none) {
    if (khz != static_cast<float>(reading.value)) std::abort();
  } else if (khz != replacement_frequency_khz) {
    std::abort();
  }
  // The channel is the nearest one: at most half a step away.
  if (std::fabs(frequency_of_code(code) - khz) > 6.25) std::abort();
  return 0;
}

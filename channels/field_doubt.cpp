#include "channels/field_doubt.h"

#include "channels/frequency_code.h"

namespace chprg {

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

}  // namespace chprg

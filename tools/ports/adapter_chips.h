// The chips of the USB serial adapters users most often have, known by
// their USB vendor and product numbers, with what is worth knowing about
// each before a run.
#pragma once

#include <string>
#include <string_view>

namespace chprg {

struct AdapterChip {
  std::string_view vendor_id;   // four lower-case hex digits, "067b"
  std::string_view product_id;  // "2303"
  std::string_view chip;        // "PL2303", "CH340", "FT232R", "CP210x"
  std::string_view maker;       // "Prolific"
  /// What users of this chip meet, one sentence; empty when nothing.
  std::string_view note;
  /// brltty's device rules take adapters with this identity for Braille
  /// displays.
  bool taken_by_brltty = false;
};

/// The chip of an adapter with these USB numbers (hex digits in either
/// case); nullptr when it is none of the known ones.
const AdapterChip* known_adapter_chip(std::string_view vendor_id, std::string_view product_id);

}  // namespace chprg

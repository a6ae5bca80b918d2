#include "tools/ports/adapter_chips.h"

#include <array>
#include <cctype>

namespace chprg {
namespace {

// Shown on every host: a cable moves between machines, and one that works
// on Linux may be refused on Windows.
constexpr std::string_view prolific_note =
    "Prolific's Windows drivers since version 3.4 (2012, also from Windows Update) refuse "
    "counterfeit PL2303 chips and the discontinued PL2303HXA/XA, and newer ones the PL2303TA on "
    "Windows 11: Device Manager shows Code 10 and \"PLEASE CONTACT YOUR SUPPLIER\". Driver "
    "3.3.2.102 of 2008 still takes them.";

// The USB numbers of the Linux drivers ftdi_sio, cp210x, ch341 and pl2303
// for these chips, as their makers ship them (not the many resold ones).
constexpr std::array<AdapterChip, 20> chips{{
    {"0403", "6001", "FT232R", "FTDI", "", false},
    {"0403", "6010", "FT2232", "FTDI", "", false},
    {"0403", "6011", "FT4232H", "FTDI", "", false},
    {"0403", "6014", "FT232H", "FTDI", "", false},
    {"0403", "6015", "FT230X", "FTDI", "", false},
    {"10c4", "ea60", "CP210x", "Silicon Labs", "", true},
    {"10c4", "ea63", "CP210x", "Silicon Labs", "", false},
    {"10c4", "ea70", "CP2105", "Silicon Labs", "", false},
    {"10c4", "ea71", "CP2108", "Silicon Labs", "", false},
    {"1a86", "7523", "CH340", "WCH", "", true},
    {"1a86", "7522", "CH340", "WCH", "", false},
    {"1a86", "5523", "CH341", "WCH", "", false},
    {"1a86", "55d4", "CH9102", "WCH", "", false},
    {"067b", "2303", "PL2303", "Prolific", prolific_note, false},
    {"067b", "23a3", "PL2303GC", "Prolific", "", false},
    {"067b", "23b3", "PL2303GB", "Prolific", "", false},
    {"067b", "23c3", "PL2303GT", "Prolific", "", false},
    {"067b", "23d3", "PL2303GL", "Prolific", "", false},
    {"067b", "23e3", "PL2303GE", "Prolific", "", false},
    {"067b", "23f3", "PL2303GS", "Prolific", "", false},
}};

bool same_hex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

}  // namespace

const AdapterChip* known_adapter_chip(std::string_view vendor_id, std::string_view product_id) {
  for (const AdapterChip& chip : chips) {
    if (same_hex(vendor_id, chip.vendor_id) && same_hex(product_id, chip.product_id)) return &chip;
  }
  return nullptr;
}

}  // namespace chprg

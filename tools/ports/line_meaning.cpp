#include "tools/ports/line_meaning.h"

#include <array>

namespace chprg {
namespace {

struct Meaning {
  const char* line;
  const char* asserted;
  const char* negated;
};

// The radio asserts CTS while it waits in input mode and releases it once
// the wake-up bytes have arrived; the other lines play no part in a run.
constexpr Meaning meanings[] = {
    {"CTS", "the radio waits in input mode; a run would start sending now.",
     "the radio is not in input mode, or it is not on this port, or the cable or adapter does "
     "not carry CTS."},
    {"DSR", "the far side is powered and connected; the programs do not use DSR.",
     "the programs do not use DSR; many radio cables do not carry it."},
    {"DCD", "the far side signals a carrier; the programs do not use DCD.",
     "the programs do not use DCD; many radio cables do not carry it."},
    {"RI", "the far side signals a ring; the programs do not use RI.",
     "the programs do not use RI."},
};

}  // namespace

const char* line_meaning(const std::string& line, bool asserted) {
  for (const Meaning& meaning : meanings) {
    if (line == meaning.line) return asserted ? meaning.asserted : meaning.negated;
  }
  return "";
}

std::vector<LineChange> line_changes(const std::optional<ModemLines>& before,
                                     const ModemLines& now) {
  const auto levels = [](const ModemLines& lines) {
    return std::array<bool, 4>{lines.cts, lines.dsr, lines.dcd, lines.ri};
  };
  const std::array<bool, 4> new_levels = levels(now);
  std::vector<LineChange> changes;
  for (std::size_t i = 0; i < new_levels.size(); ++i) {
    if (before && levels(*before)[i] == new_levels[i]) continue;
    changes.push_back({meanings[i].line, new_levels[i],
                       new_levels[i] ? meanings[i].asserted : meanings[i].negated});
  }
  return changes;
}

}  // namespace chprg

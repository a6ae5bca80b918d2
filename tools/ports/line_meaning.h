// What the modem lines of the radio's port mean to the person watching
// them: which lines changed, and one sentence for each level.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/serial_device.h"

namespace chprg {

struct LineChange {
  const char* line;  // "CTS", "DSR", "DCD", "RI"
  bool asserted;
  const char* meaning;  // one sentence, ending in a full stop
};

/// The lines of `now` that differ from `before`, CTS first; every line
/// when there is no `before`.
std::vector<LineChange> line_changes(const std::optional<ModemLines>& before,
                                     const ModemLines& now);

/// The sentence for one line at one level.
const char* line_meaning(const std::string& line, bool asserted);

}  // namespace chprg

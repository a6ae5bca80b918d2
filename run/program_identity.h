// What tells the three programs apart.
#pragma once

#include <string_view>

#include "link/pacing_delay.h"

namespace chprg {

struct ProgramIdentity {
  /// Exactly eight characters: the program's name padded with blanks.
  std::string_view module_name;
  /// Scales every pause of the transfer.
  PacingFactor pacing_factor;
  /// The name the program is installed under, for the operator's lines.
  std::string_view program_name;
};

inline constexpr ProgramIdentity chprg1_identity{"CHPRG1  ", 10, "chprg1"};
inline constexpr ProgramIdentity chprg2_identity{"CHPRG2  ", 12, "chprg2"};
inline constexpr ProgramIdentity chprg3_identity{"CHPRG3  ", 16, "chprg3"};

/// The version of the programs ("1.0.0").
std::string_view program_version();

}  // namespace chprg

// The texts with which a run ends abnormally.
#pragma once

#include <string>
#include <string_view>

#include "errors/run_time_error.h"

namespace chprg {

/// CR LF, the message text, " in module ", the module name, " at address ",
/// the location as XXXX:XXXX in upper-case hex, CR LF.
std::string run_time_error_report(int number, std::string_view module_name, FailureLocation where);

/// CR LF, the text, CR LF: the start-up report and the fatal failures.
std::string plain_report(std::string_view text);

inline constexpr std::string_view pause_text = "Hit any key to return to system";
inline constexpr std::string_view start_up_text = "Requires DOS 2.10 or later";
inline constexpr std::string_view memory_arena_text = "DOS memory-arena error";
inline constexpr std::string_view far_heap_text = "Far heap corrupt";

}  // namespace chprg

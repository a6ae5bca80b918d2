// The text a person reads about one checked channel file.
#pragma once

#include <string>
#include <string_view>

#include "tools/check/channel_file_check.h"

namespace chprg {

/// One line per finding, "NAME:LINE: warning: ..." (without LINE for the
/// file as a whole, without a severity for a note), then a summary line and,
/// when the programs would send an image, its channel table. `quiet` keeps
/// only the warnings and errors.
std::string format_check(std::string_view name, const FileCheck& check, bool quiet);

/// 0: the file would program cleanly; 1: it would, with warnings; 2: the
/// programs would stop with a run-time error, or it cannot be checked.
int exit_status_of(const FileCheck& check);

}  // namespace chprg

// The line ends of chprg-check's reports: the host's own. A Windows user's
// Notepad, findstr and a redirected report want CR LF; everywhere else a
// line ends with LF. The channel files it writes carry CR LF on every host
// and go out as bytes.
#pragma once

#include <cstdio>

namespace chprg {

/// From here on, each "\n" written to `stream` ends a line as the host ends
/// one. Nothing changes where that is "\n" already.
void use_host_line_ends(std::FILE* stream);

}  // namespace chprg

// chprg-ports ends its lines as text on the host ends them: CR LF on
// Windows, where the programs' messages end so too and Notepad or findstr
// read a saved listing, and LF elsewhere.
#pragma once

namespace chprg {

/// From here on, each '\n' the tool writes to standard output or standard
/// error ends a line the host's way. Does nothing where that is '\n'.
void end_output_lines_as_host_text();

}  // namespace chprg

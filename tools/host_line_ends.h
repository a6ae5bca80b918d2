// The tools end their lines of text as the host ends them: CR LF on Windows,
// where the programs' messages end so too and Notepad or findstr read a saved
// report or listing, and LF elsewhere. Channel files carry CR LF on every
// host and go out as bytes.
#pragma once

#include <cstdio>

namespace chprg {

/// From here on, each '\n' written to `stream` ends a line the host's way.
/// Does nothing where that is '\n'.
void end_lines_as_host_text(std::FILE* stream);

}  // namespace chprg

#include "tools/host_line_ends.h"

namespace chprg {

void end_lines_as_host_text(std::FILE*) {}

}  // namespace chprg

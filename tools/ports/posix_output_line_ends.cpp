#include "tools/ports/output_line_ends.h"

namespace chprg {

void end_output_lines_as_host_text() {}

}  // namespace chprg

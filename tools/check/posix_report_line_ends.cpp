#include "tools/check/report_line_ends.h"

namespace chprg {

void use_host_line_ends(std::FILE*) {}

}  // namespace chprg

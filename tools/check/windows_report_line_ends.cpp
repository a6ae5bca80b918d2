#include <fcntl.h>
#include <io.h>

#include "tools/check/report_line_ends.h"

namespace chprg {

void use_host_line_ends(std::FILE* stream) {
  // The C library's text mode writes CR LF for "\n"; every executable starts
  // with its streams as bytes.
  std::fflush(stream);
  ::_setmode(::_fileno(stream), _O_TEXT);
}

}  // namespace chprg

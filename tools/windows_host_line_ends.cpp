#include <fcntl.h>
#include <io.h>

#include "tools/host_line_ends.h"

namespace chprg {

void end_lines_as_host_text(std::FILE* stream) {
  // Every executable starts with its streams as bytes; the C library's text
  // mode turns "\n" into CR LF.
  std::fflush(stream);
  ::_setmode(::_fileno(stream), _O_TEXT);
}

}  // namespace chprg

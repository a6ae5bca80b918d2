#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>

#include "tools/ports/output_line_ends.h"

namespace chprg {

void end_output_lines_as_host_text() {
  // Every executable starts with its streams as bytes; the C library's text
  // mode turns "\n" into CR LF, for the listing and the watch alike.
  for (std::FILE* stream : {stdout, stderr}) {
    std::fflush(stream);
    ::_setmode(::_fileno(stream), _O_TEXT);
  }
}

}  // namespace chprg

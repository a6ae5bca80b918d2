// Every Windows executable of the project writes its standard streams as
// bytes: the C library's text mode would make each "\n" of a tool's output
// CR LF, where every other host leaves it one byte. Compiled into each
// executable that takes the host platform, so that it holds from the start.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

const bool binary_streams = [] {
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  return true;
}();

}  // namespace

#include "platform/byte_code.h"

namespace chprg {

void append_byte_code(std::string& out, unsigned char byte) {
  constexpr char hex[] = "0123456789ABCDEF";
  out += "\\x";
  out += hex[byte >> 4];
  out += hex[byte & 0xF];
}

}  // namespace chprg

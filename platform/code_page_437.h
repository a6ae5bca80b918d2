// The programs' texts are code page 437 bytes; terminals today speak UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace chprg {

/// The same text in UTF-8. Bytes below 0x80 (CR and LF among them) stay as
/// they are; the upper half maps to the characters of code page 437.
std::string cp437_to_utf8(std::string_view cp437);

}  // namespace chprg

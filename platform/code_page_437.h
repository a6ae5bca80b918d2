// The programs' texts are code page 437 bytes; terminals today speak UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace chprg {

/// The same text in UTF-8. Bytes below 0x80 (CR and LF among them) stay as
/// they are; the upper half maps to the characters of code page 437.
std::string cp437_to_utf8(std::string_view cp437);

/// The UTF-8 bytes of one code page 437 byte, written to `out` (room for
/// three); returns how many. Allocates nothing.
std::size_t cp437_to_utf8(char cp437, char out[3]);

}  // namespace chprg

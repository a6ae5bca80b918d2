// The programs' texts are code page 437 bytes; terminals today speak UTF-8.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace chprg {

/// The same text in UTF-8. Bytes below 0x80 (CR and LF among them) stay as
/// they are; the upper half maps to the characters of code page 437.
std::string cp437_to_utf8(std::string_view cp437);

/// The UTF-8 bytes of one code page 437 byte, written to `out` (room for
/// three); returns how many. Allocates nothing.
std::size_t cp437_to_utf8(char cp437, char out[3]);

/// One code page 437 byte in plain ASCII (one or two characters), by the
/// rules of cp437_to_plain(). Allocates nothing.
std::string_view cp437_to_plain(char cp437);

/// The same text in plain ASCII, for a terminal that shows neither UTF-8
/// nor code page 437: accented letters lose their accents ("á" is "a"),
/// box-drawing characters become "+", "-" and "|", others "?".
std::string cp437_to_plain(std::string_view cp437);

/// A UTF-8 text in plain ASCII by the same rules ("ő" is "o").
std::string utf8_to_plain(std::string_view utf8);

/// The same without allocating: converts whole characters from the front of
/// `utf8` while they fit into `out`, takes them off `utf8`, and returns the
/// bytes written.
std::size_t utf8_to_plain_into(std::string_view& utf8, std::span<char> out);

}  // namespace chprg

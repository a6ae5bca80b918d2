// Where host text in UTF-8 holds a character and where a stray byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace chprg {

/// The length of the whole, shortest-form UTF-8 sequence of two bytes or
/// more (no surrogates, at most U+10FFFF) at the front of `text`; 0 when
/// there is none, as for an ASCII byte.
std::size_t utf8_sequence_length(std::string_view text);

}  // namespace chprg

// A text of the channel file as a person reads it in a report.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace chprg {

/// `cp437` in double quotes, in UTF-8: TAB, CR and LF as \t, \r and \n,
/// other control bytes as \xNN, a double quote and a backslash escaped, so
/// that an invisible byte that changes the reading shows. Longer texts are
/// cut after `longest` bytes and end in "...".
std::string shown_text(std::string_view cp437, std::size_t longest = 60);

}  // namespace chprg

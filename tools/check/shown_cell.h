// A cell of a CSV list as a person reads it in a warning.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace chprg {

/// `utf8` in double quotes, escaped as a channel file's text is in a
/// report: TAB, CR and LF as \t, \r and \n, other control bytes (C1 ones
/// and bytes that are no UTF-8 included) as \xNN, a double quote and a
/// backslash escaped; a terminal shows it and is never steered by it.
/// Longer texts are cut after `longest` bytes, at a character's end, and
/// end in "...".
std::string shown_cell(std::string_view utf8, std::size_t longest = 60);

/// The same without the double quotes, for a name in running text.
std::string escaped_cell(std::string_view utf8, std::size_t longest = 60);

}  // namespace chprg

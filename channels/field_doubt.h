// Signs that a field of a channel file does not say what its writer meant:
// the checker reports them in full, the programs count them.
#pragma once

#include <string_view>

namespace chprg {

/// The text up to its first space or TAB.
std::string_view first_part(std::string_view value);

/// True when `text` holds a number the frequency coder reads, or fails on.
bool holds_number(std::string_view text);

/// "435.125\t435.225": more than one part between TABs, the first a number.
/// A TAB is no blank, so such a field is one word and no channel.
bool looks_tab_separated(std::string_view value);

}  // namespace chprg

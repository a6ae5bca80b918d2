// Signs that a field of a channel file does not say what its writer meant:
// the checker reports them in full, the programs count them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace chprg {

/// The text up to its first space or TAB.
std::string_view first_part(std::string_view value);

/// True when `text` holds a number the frequency coder reads, or fails on.
bool holds_number(std::string_view text);

/// "435.125\t435.225": more than one part between TABs, the first a number.
/// A TAB is no blank, so such a field is one word and no channel.
bool looks_tab_separated(std::string_view value);

/// What a spreadsheet saving as UTF-8 may put in front of the text; the
/// programs read it as the first three characters of the first field.
inline constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

/// True when `line` is no comment and holds two frequencies of the band
/// (MHz with any number of decimals, or kHz), separated by anything:
/// blanks, a TAB, a comma.
bool looks_like_channel_line(std::string_view line);

/// For a line that is a channel line once its numbers with a decimal comma
/// ("434,500 434,500", as spreadsheets in many languages write them) are
/// written with a point: the line as the programs would read it right
/// ("434.500 434.500"; "434,5" gives "434.500", "439,9875" gives
/// "439987.5"). The programs end a field at each of those commas.
std::optional<std::string> with_decimal_points(std::string_view line);

}  // namespace chprg

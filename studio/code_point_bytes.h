// File bytes carried in JSON: each byte as the code point of the same value
// (U+0000 to U+00FF), as a browser's FileReader gives them with
// String.fromCharCode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace chprg {

/// The bytes that the UTF-8 text of such code points stands for; nothing
/// when it is no UTF-8 or holds a code point above U+00FF.
std::optional<std::string> bytes_from_code_points(std::string_view utf8);

}  // namespace chprg

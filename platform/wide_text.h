// Text as the host's wide-character calls take it (UTF-16 on Windows).
#pragma once

#include <string>
#include <string_view>

namespace chprg {

/// UTF-8 as UTF-16 and back; bytes that are not UTF-8 become U+FFFD.
/// Defined on Windows hosts, whose calls take UTF-16.
std::wstring wide_from_utf8(std::string_view utf8);
std::string utf8_from_wide(std::wstring_view wide);

}  // namespace chprg

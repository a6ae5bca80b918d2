// Host texts: the portable layers speak UTF-8, Win32 speaks UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace chprg {

std::wstring wide_from_utf8(std::string_view utf8);
std::string utf8_from_wide(std::wstring_view wide);

}  // namespace chprg

// The message texts of the run-time error numbers.
#pragma once

#include <string_view>

namespace chprg {

/// The message text of a run-time error number; numbers without a text of
/// their own give "Unprintable error".
std::string_view message_text(int number);

}  // namespace chprg

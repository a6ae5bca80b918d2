// A byte that a report cannot show as it is, written as \xNN.
#pragma once

#include <string>

namespace chprg {

/// Appends "\xNN" (two upper-case hex digits) for `byte` to `out`.
void append_byte_code(std::string& out, unsigned char byte);

}  // namespace chprg

// The token of one start of the studio.
#pragma once

#include <optional>
#include <string>

namespace chprg {

/// 256 bits from the host's secure random source, as 64 hexadecimal
/// digits; nothing when the host gave no random bytes.
std::optional<std::string> make_session_token();

}  // namespace chprg

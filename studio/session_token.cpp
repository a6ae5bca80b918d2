#include "studio/session_token.h"

#include <array>
#include <cstdint>

#include "platform/secure_random.h"

namespace chprg {

std::optional<std::string> make_session_token() {
  std::array<std::uint8_t, 32> bytes{};
  if (!fill_secure_random(bytes)) return std::nullopt;
  constexpr char digits[] = "0123456789abcdef";
  std::string token;
  for (const std::uint8_t byte : bytes) {
    token += digits[byte >> 4];
    token += digits[byte & 0x0F];
  }
  return token;
}

}  // namespace chprg

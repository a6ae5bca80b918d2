#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "platform/secure_random.h"

namespace chprg {

bool fill_secure_random(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - filled, ULONG_MAX));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes.data() + filled, chunk,
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    filled += chunk;
  }
  return true;
}

}  // namespace chprg

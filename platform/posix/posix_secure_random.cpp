#include <cerrno>
#include <cstddef>

#include "platform/secure_random.h"

#if defined(__linux__)
#include <sys/random.h>
#else
#include <stdlib.h>  // arc4random_buf
#endif

namespace chprg {

bool fill_secure_random(std::span<std::uint8_t> bytes) {
#if defined(__linux__)
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
#else
  arc4random_buf(bytes.data(), bytes.size());
  return true;
#endif
}

}  // namespace chprg

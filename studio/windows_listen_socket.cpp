#include <winsock2.h>

#include "studio/listen_socket.h"

namespace chprg {

void set_exclusive_listen_options(std::uintptr_t socket) {
  // Without it another program could bind the same port over the studio's.
  const BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&yes), sizeof yes);
}

}  // namespace chprg

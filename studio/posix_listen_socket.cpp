#include <sys/socket.h>

#include "studio/listen_socket.h"

namespace chprg {

void set_exclusive_listen_options(std::uintptr_t socket) {
  const int yes = 1;
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace chprg

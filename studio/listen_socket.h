// The options of the studio's listening socket: one studio a port. The HTTP
// library's own defaults let a second server bind the same port (Linux's
// SO_REUSEPORT) and have the kernel share the connections between them.
#pragma once

#include <cstdint>

namespace chprg {

/// Sets the options on `socket` (a POSIX descriptor or a Winsock SOCKET):
/// an address left in TIME_WAIT can be bound again at once, a port another
/// socket listens on cannot.
void set_exclusive_listen_options(std::uintptr_t socket);

}  // namespace chprg

// TCP connections on Windows (Winsock).
#pragma once

#include "platform/network_socket.h"

namespace chprg {

/// Starts Winsock once for the process. Resolves names on a thread of their
/// own, but for addresses, which need no lookup; a socket's waits are on an
/// event object of its own (WSAEventSelect), not select(). Nagle's delay is
/// off and TCP_MAXRT breaks a connection whose sent data stays
/// unacknowledged for two seconds. Winsock cannot tell what the server has
/// not acknowledged: unacknowledged() says nothing.
class WinsockNetworkConnector : public NetworkConnector {
 public:
  HostResult<std::unique_ptr<NetworkSocket>> connect(std::string_view host, std::uint16_t port,
                                                     const Deadline& deadline) override;
};

}  // namespace chprg

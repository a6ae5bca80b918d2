// TCP connections on POSIX hosts (BSD sockets).
#pragma once

#include "platform/network_socket.h"

namespace chprg {

/// Resolves names on a thread of its own so that the connect's deadline
/// bounds the host's resolver too. Sockets are non-blocking and close on
/// exec; Nagle's delay is off; TCP_USER_TIMEOUT on Linux (TCP_RXT_CONNDROPTIME
/// on macOS) breaks a connection whose sent data stays unacknowledged for two
/// seconds, and unacknowledged() reads SIOCOUTQ (SO_NWRITE on macOS).
class PosixNetworkConnector : public NetworkConnector {
 public:
  HostResult<std::unique_ptr<NetworkSocket>> connect(std::string_view host, std::uint16_t port,
                                                     const Deadline& deadline) override;
};

}  // namespace chprg

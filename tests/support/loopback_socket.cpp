#include "tests/support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace chprg::testing {

LoopbackSocket::LoopbackSocket(bool listening) : descriptor_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (descriptor_ < 0 || ::bind(descriptor_, reinterpret_cast<sockaddr*>(&a), length) != 0 ||
      (listening && ::listen(descriptor_, 4) != 0) ||
      ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    close();
    throw std::runtime_error("no loopback socket");
  }
  port_ = ntohs(a.sin_port);
}

LoopbackSocket::~LoopbackSocket() {
  close();
}

std::string LoopbackSocket::address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

void LoopbackSocket::close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace chprg::testing

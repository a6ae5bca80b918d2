// A TCP socket bound to a free loopback port, for tests that need a port
// nobody listens on, a server that never answers, or a port to hand out.
#pragma once

#include <cstdint>
#include <string>

namespace chprg::testing {

class LoopbackSocket {
 public:
  /// Bound to 127.0.0.1 and a port the system chose; listening when asked.
  explicit LoopbackSocket(bool listening);
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  std::uint16_t port() const { return port_; }
  /// "127.0.0.1:PORT".
  std::string address() const;
  /// Closes the socket; its port is then one that nobody listens on.
  void close();

 private:
  int descriptor_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace chprg::testing

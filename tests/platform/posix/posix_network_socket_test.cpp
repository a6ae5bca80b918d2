// The host's sockets on loopback, where they differ from a plain socket:
// the run through a send that sends nothing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/deadline.h"
#include "platform/network_socket.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;

#if defined(__linux__)

// A server end on 127.0.0.1, and the host's socket connected to it.
struct Connection {
  Connection() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    const auto where = reinterpret_cast<sockaddr*>(&a);
    if (::bind(listener, where, length) == 0 && ::listen(listener, 1) == 0 &&
        ::getsockname(listener, where, &length) == 0) {
      auto connected = host_network().connect("127.0.0.1", ntohs(a.sin_port), Deadline::start(2s));
      if (connected.ok()) {
        client = std::move(connected.value);
        server = ::accept(listener, nullptr, nullptr);
      }
    }
    ::close(listener);
  }
  ~Connection() {
    if (server >= 0) ::close(server);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool server_has_data() const {
    pollfd p{server, POLLIN, 0};
    return ::poll(&p, 1, 5) > 0;
  }

  std::unique_ptr<NetworkSocket> client;
  int server = -1;
};

TEST(PosixNetworkSocket, ARehearsedSendSendsNothingAndTheNextSendIsStampedAsUsual) {
  Connection c;
  ASSERT_TRUE(c.client);
  ASSERT_GE(c.server, 0);
  const std::uint8_t bytes[] = {0x55, 0xFF, 0xFF};
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 50; ++i) c.client->rehearse_send();
    EXPECT_FALSE(c.server_has_data()) << "round " << round;
    const std::int64_t before = Deadline::now_ns();
    const auto put = c.client->send(bytes);
    ASSERT_TRUE(put.ok());
    ASSERT_EQ(put.value, sizeof bytes);
    std::uint8_t got[8];
    ASSERT_EQ(::recv(c.server, got, sizeof got, 0), static_cast<ssize_t>(sizeof bytes));
    // The stamps count the stream's bytes: an empty send moves nothing.
    ASSERT_TRUE(c.client->last_departure().has_value()) << "round " << round;
    EXPECT_GE(c.client->last_departure()->stamped_ns, before);
  }
}

TEST(PosixNetworkSocket, AResetMetByARehearsalIsToldByTheNextCall) {
  for (const bool by_send : {true, false}) {
    SCOPED_TRACE(by_send ? "send" : "receive");
    Connection c;
    ASSERT_TRUE(c.client);
    // The server resets the connection: closed with no lingering.
    const linger abort{1, 0};
    ::setsockopt(c.server, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(c.server);
    c.server = -1;
    std::this_thread::sleep_for(20ms);
    // The rehearsal meets the reset first, and takes it from the socket.
    c.client->rehearse_send();
    c.client->rehearse_send();
    if (by_send) {
      const std::uint8_t byte = 0x55;
      EXPECT_EQ(c.client->send({&byte, 1}).error, std::errc::connection_reset);
    } else {
      std::uint8_t buffer[4];
      EXPECT_EQ(c.client->receive(buffer).error, std::errc::connection_reset);
    }
  }
}

#endif

}  // namespace
}  // namespace chprg

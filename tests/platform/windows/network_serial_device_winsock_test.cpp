// The network serial device over Winsock, against a server on the loopback
// interface in the test's own thread.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "errors/host_error_map.h"
#include "platform/network_socket.h"
#include "platform/rfc2217/com_port_server.h"
#include "platform/rfc2217/network_serial_device.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;

/// A COM-PORT-OPTION server for one connection on 127.0.0.1.
class LoopbackServer : ComPortServerEvents {
 public:
  LoopbackServer() {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackServer() {
    if (thread_.joinable()) thread_.join();
    ::closesocket(listener_);
    ::WSACleanup();
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  /// Serves one client until it closes.
  void serve() {
    ::listen(listener_, 1);
    thread_ = std::thread([this] {
      const SOCKET client = ::accept(listener_, nullptr, nullptr);
      server_.start();
      for (;;) {
        auto& out = server_.output();
        if (!out.empty()) {
          ::send(client, reinterpret_cast<const char*>(out.data()), static_cast<int>(out.size()),
                 0);
          out.clear();
        }
        char buffer[4096];
        const int got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        server_.receive(
            std::span(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(got)),
            0);
      }
      dtr_at_end_ = server_.settings().dtr;
      ::closesocket(client);
    });
  }
  /// What reached the port, and DTR when the client had gone.
  const std::vector<std::uint8_t>& finish(bool& dtr) {
    thread_.join();
    dtr = dtr_at_end_;
    return data_;
  }

 private:
  void on_data(std::span<const std::uint8_t> bytes) override {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
  }

  SOCKET listener_;
  std::uint16_t port_ = 0;
  ComPortServer server_{{"winsock test", 0x10}, *this};
  std::thread thread_;
  std::vector<std::uint8_t> data_;
  std::atomic<bool> dtr_at_end_{true};
};

TEST(NetworkSerialDeviceOverWinsock, CarriesEveryByteValueAndDropsDtrAtTheClose) {
  LoopbackServer server;
  server.serve();
  auto opened =
      open_network_serial_device("rfc2217://" + server.address(), LineSettings{}, host_network());
  ASSERT_TRUE(opened.ok()) << static_cast<int>(opened.error);
  EXPECT_TRUE(opened.value->cts_asserted());
  for (int value = 0; value < 256; ++value) {
    ASSERT_EQ(opened.value->send_byte(static_cast<std::uint8_t>(value)), no_host_error);
  }
  opened.value->close();
  bool dtr = true;
  const std::vector<std::uint8_t>& data = server.finish(dtr);
  ASSERT_EQ(data.size(), 256u);
  for (int value = 0; value < 256; ++value) EXPECT_EQ(data[value], value);
  EXPECT_FALSE(dtr);
}

TEST(NetworkSerialDeviceOverWinsock, APortNobodyListensOnIsDeviceUnavailable) {
  LoopbackServer closed;  // bound, never listening
  const auto started = std::chrono::steady_clock::now();
  const auto opened = open_network_serial_device(closed.address(), LineSettings{}, host_network());
  EXPECT_FALSE(opened.ok());
  EXPECT_EQ(run_time_error_for(HostOperation::open_port, opened.error), 68);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

}  // namespace
}  // namespace chprg

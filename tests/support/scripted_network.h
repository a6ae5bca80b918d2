// A network for the network serial device without sockets: the far end is
// a ComPortServer in the same thread, and the host's faults are scripted.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/network_socket.h"
#include "platform/rfc2217/com_port_server.h"

namespace chprg::testing {

/// What the scripted connection does and what reached its far end.
struct ScriptedLink : ComPortServerEvents {
  ComPortServer server{{"scripted", 0xF0}, *this};
  std::vector<std::uint8_t> data;  // what reached the server's port
  std::vector<std::uint8_t> sent;  // every byte the device sent
  int send_calls = 0;
  bool sending_closed = false;  // the device's FIN
  // Faults.
  bool silent = false;       // the server reads but never answers
  bool peer_closed = false;  // the server has closed its side
  std::optional<HostError> send_error;
  std::size_t room =
      std::numeric_limits<std::size_t>::max();  // bytes taken before the buffer is full
  std::optional<std::size_t> unacknowledged;    // what the host says; nothing: cannot tell

  void on_data(std::span<const std::uint8_t> bytes) override {
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  bool readable() { return peer_closed || (!silent && !server.output().empty()); }
};

class ScriptedSocket final : public NetworkSocket {
 public:
  explicit ScriptedSocket(ScriptedLink& link) : link_(link) {}

  HostResult<std::size_t> send(std::span<const std::uint8_t> bytes) override {
    ++link_.send_calls;
    if (link_.send_error) return {0, *link_.send_error};
    const std::size_t taken = std::min(bytes.size(), link_.room);
    link_.room -= taken;
    link_.sent.insert(link_.sent.end(), bytes.begin(), bytes.begin() + taken);
    link_.server.receive(bytes.first(taken), Deadline::now_ns());
    return {taken};
  }
  HostResult<std::size_t> receive(std::span<std::uint8_t> buffer) override {
    if (!link_.readable()) return {0, std::errc::operation_would_block};
    if (link_.peer_closed) return {0};
    std::vector<std::uint8_t>& out = link_.server.output();
    const std::size_t n = std::min(buffer.size(), out.size());
    std::copy(out.begin(), out.begin() + n, buffer.begin());
    out.erase(out.begin(), out.begin() + n);
    return {n};
  }
  bool wait(Ready what, const Deadline& deadline) override {
    const bool ready = what == Ready::readable ? link_.readable() : link_.room > 0;
    if (ready) return true;
    std::this_thread::sleep_for(deadline.remaining());
    return false;
  }
  std::optional<std::size_t> unacknowledged() override { return link_.unacknowledged; }
  void shutdown_send() override {
    link_.sending_closed = true;
    link_.peer_closed = true;  // the server answers the FIN with its own
  }

 private:
  ScriptedLink& link_;
};

/// Connects every time to `link`, or fails with `refusal`.
class ScriptedNetwork final : public NetworkConnector {
 public:
  ScriptedLink link;
  std::optional<HostError> refusal;
  std::vector<std::string> connects;  // "HOST:PORT" of each connect

  HostResult<std::unique_ptr<NetworkSocket>> connect(std::string_view host, std::uint16_t port,
                                                     const Deadline&) override {
    connects.push_back(std::string(host) + ":" + std::to_string(port));
    if (refusal) return {nullptr, *refusal};
    link.server.start();
    return {std::make_unique<ScriptedSocket>(link)};
  }
};

}  // namespace chprg::testing

// An RFC 2217 server on 127.0.0.1 (or ::1) for one connection, run by a
// thread of the test: a ScriptedComPortServer behind a socket, with the
// habits that only a connection has (a stream without end, a dropped
// connection) and a CTS the test sets or a script releases.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/scripted_com_port_server.h"

namespace chprg::testing {

struct LoopbackServerScript {
  ComPortServerScript protocol;
  bool stream = false;  // data without end (and never a modem state, see the protocol script)
  /// The connection is dropped once this many data bytes have come.
  std::size_t drop_after_data = SIZE_MAX;
  /// The server closes its sending side (a FIN) once this many data bytes
  /// have come, and reads on until the client closes.
  std::size_t half_close_after_data = SIZE_MAX;
  /// The connection is dropped when this modem-state request (from 1) comes.
  std::optional<int> drop_at_modem_request;
  /// CTS is released this long after the wake-up (the second data byte) has
  /// come: a radio whose release reaches the server late.
  std::optional<std::chrono::milliseconds> release_cts_after_wake_up;
};

/// What the server saw, and when.
struct LoopbackServerRecord : ComPortServerRecord {
  bool saw_end = false;  // the client closed its side
  std::chrono::steady_clock::time_point accepted_at{};
  std::optional<std::chrono::steady_clock::time_point> first_data_at;
};

class LoopbackRfc2217Server {
 public:
  explicit LoopbackRfc2217Server(LoopbackServerScript script, bool ipv6 = false);
  ~LoopbackRfc2217Server();
  LoopbackRfc2217Server(const LoopbackRfc2217Server&) = delete;
  LoopbackRfc2217Server& operator=(const LoopbackRfc2217Server&) = delete;

  bool bound() const { return bound_; }
  /// "127.0.0.1:PORT" or "[::1]:PORT".
  const std::string& address() const { return address_; }
  void set_cts(bool asserted) { wanted_cts_ = asserted; }

  /// Waits for the session to end (the client closed, or the server dropped).
  LoopbackServerRecord finish();

 private:
  void serve();
  void send(const Bytes& bytes);

  LoopbackServerScript script_;
  ScriptedComPortServer protocol_;
  int listener_ = -1;
  bool sending_closed_ = false;
  int fd_ = -1;
  bool bound_ = false;
  std::string address_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> wanted_cts_{true};
  LoopbackServerRecord record_;
};

}  // namespace chprg::testing

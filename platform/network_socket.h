// A TCP connection to a server, as the host's sockets offer it: the one
// per-host part of a serial port reached over the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/deadline.h"
#include "platform/departure.h"
#include "platform/host_error.h"

namespace chprg {

/// Why a network port's link failed when the server ended the connection
/// from its side (it may still read).
inline constexpr HostError server_closed_error = std::errc::not_connected;

/// A connected stream socket. No call blocks: the caller waits with wait(),
/// each wait to a Deadline. A write to a closed connection never raises a
/// signal. Destroying it closes the connection.
class NetworkSocket {
 public:
  enum class Ready : std::uint8_t { readable, writable };

  virtual ~NetworkSocket() = default;

  /// Hands what the host takes of `bytes` to the connection in one call:
  /// the count taken, 0 when the host's buffer is full. Fails with the
  /// host's error when the connection is gone (reset, broken, timed out
  /// unacknowledged).
  virtual HostResult<std::size_t> send(std::span<const std::uint8_t> bytes) = 0;

  /// When the last byte of the latest send() that took any left, where the
  /// host stamps departures (Linux); nothing where it does not, or has no
  /// stamp for that send.
  virtual std::optional<Departure> last_departure() const { return std::nullopt; }

  /// Goes through the host's code for a send without sending anything, for
  /// a wait that spins before the next send (see rehearsal.h); nothing where
  /// sends are not stamped. What it meets of a broken connection, the next
  /// send() or receive() tells.
  virtual void rehearse_send() {}

  /// Takes what has arrived, at most `buffer.size()` bytes: the count;
  /// 0 with operation_would_block when nothing has, 0 with no error once the
  /// server has closed its side, the host's error when the connection broke.
  virtual HostResult<std::size_t> receive(std::span<std::uint8_t> buffer) = 0;

  /// Waits until `what` can be done without blocking (or the connection has
  /// ended or failed, which the next call tells), or the deadline passes:
  /// false when it passed.
  virtual bool wait(Ready what, const Deadline& deadline) = 0;

  /// How many bytes given to send() the server has not acknowledged yet;
  /// nothing where the host cannot tell.
  virtual std::optional<std::size_t> unacknowledged() = 0;

  /// Ends the sending side (a FIN); what the server sends still arrives.
  virtual void shutdown_send() = 0;
};

/// Opens connections.
class NetworkConnector {
 public:
  virtual ~NetworkConnector() = default;

  /// Resolves `host` (a name, an IPv4 or an IPv6 address) and connects to
  /// `port` at the first of its addresses that answers, all before the
  /// deadline (timed_out when it passes). Fails with
  /// no_such_device_or_address when the name cannot be resolved and with
  /// the host's error of the connect otherwise. The connection has Nagle's
  /// delay off, and a send the server leaves unacknowledged for about two
  /// seconds breaks it where the host can bound that.
  virtual HostResult<std::unique_ptr<NetworkSocket>> connect(std::string_view host,
                                                             std::uint16_t port,
                                                             const Deadline& deadline) = 0;
};

/// The host's sockets (platform/posix/ or platform/windows/).
NetworkConnector& host_network();

}  // namespace chprg

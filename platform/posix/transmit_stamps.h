// When the bytes of a send left, as the host's network stack stamped them.
//
// Linux stamps each send on a TCP socket that asks for it with the moment
// its last byte went to the network device (software transmit stamps,
// SO_TIMESTAMPING), and hands the stamp back on the socket's error queue.
// The start of a send is not that moment: the way from entering send() to
// the device takes from a few to some hundreds of microseconds, and a send
// may return long after its bytes left when the process is preempted on the
// way back. Pauses timed from the stamp are what the far end sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/departure.h"
#include "platform/departure_hold.h"

namespace chprg {

/// The transmit stamps of one connected TCP socket. The stamps are on the
/// wall clock; they are given on the monotonic clock (CLOCK_MONOTONIC), and a
/// stamp taken across a step of the wall clock is dropped.
///
/// Use: enable() once, right after the connect and before anything is sent
/// on the socket; before_send() and after_send() around each send() that
/// carries bytes; discard_waiting() before every wait on the socket, since
/// a stamp waiting on the error queue makes poll() report an error at once.
/// Only after_send() and discard_waiting() read the error queue, without
/// waiting and without allocating; both also ask how long the thread has
/// waited for a processor (see DepartureHold).
class TransmitStamps {
 public:
  /// Asks the host to stamp every send on `fd` (Linux). False where the
  /// host cannot; every departure is unknown then.
  bool enable(int fd);
  bool enabled() const { return fd_ >= 0; }

  /// Right before a send() on the socket.
  void before_send();
  /// Right after a send() that took `count` bytes (0 or more): takes the
  /// stamp of its last byte when the host has it already.
  void after_send(std::size_t count);
  /// When the last byte of the latest send that took any left, on the
  /// monotonic clock: its stamp, and when it left, later where the byte was
  /// held after the stamp (see DepartureHold); nothing when there is no
  /// stamp for it (not enabled, not yet stamped, or stamped across a step of
  /// the wall clock).
  std::optional<Departure> last_departure() const { return departure_; }

  /// Drops the stamps of earlier sends that wait on the error queue.
  void discard_waiting();

 private:
  /// Reads one stamp from the error queue; false when none waits. Sets
  /// `key` to the stamp's byte count and `wall_ns` to its wall-clock time.
  bool read_one(std::uint32_t& key, std::int64_t& wall_ns);

  int fd_ = -1;
  // The ones below are used only where the host stamps sends.
  /// Bytes sent since enable(): the stamp of a send carries the count of
  /// its last byte, from 0.
  [[maybe_unused]] std::uint32_t bytes_sent_ = 0;
  [[maybe_unused]] std::int64_t send_start_ns_ = 0;
  [[maybe_unused]] std::int64_t wall_offset_ns_ = 0;  // wall clock less monotonic, before the send
  /// The time the thread had waited for a processor, before the send.
  [[maybe_unused]] std::optional<std::int64_t> waited_before_ns_;
  [[maybe_unused]] DepartureHold hold_;
  std::optional<Departure> departure_;
};

}  // namespace chprg

#include "platform/rfc2217/network_serial_device.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/deadline.h"
#include "platform/port_map.h"
#include "platform/rfc2217/com_port_client_session.h"
#include "platform/rfc2217/com_port_option.h"
#include "platform/rfc2217/connection_errors.h"
#include "platform/rfc2217/network_address.h"

namespace chprg {
namespace {

using std::errc;
using namespace std::chrono_literals;
using Ready = NetworkSocket::Ready;

constexpr auto open_bound = 2s;
constexpr auto send_bound = 2s;
constexpr auto drain_bound = 500ms;
// Acknowledged bytes are in the server's hands, not yet on its line: its
// serial driver still sends the last of them while an RFC 2217 server acts
// on DTR off as soon as it reads it. The pause covers a few characters at
// 4800 baud (2.1 ms each) and, where the host cannot tell what was
// acknowledged, the bytes' way to a server on the same network.
constexpr auto close_pause = 25ms;
constexpr auto linger_bound = 200ms;
constexpr auto drain_poll = 1ms;
// The whole close waits no longer than this, whatever the server does (its
// parts: the drain, the pause, DTR off and its answer, the linger), so that
// a close-down after a stop ends within half a second wherever the stop
// came. A healthy server needs a few round trips of it; before "O.K." the
// run has already waited for everything to be acknowledged.
constexpr auto close_bound = 500ms;
// How long a wait for the server goes on before the run is asked whether to
// stop: well inside the 100 ms in which a stop is to take effect.
constexpr auto question_slice = 20ms;
// Sent bytes the server may leave unacknowledged without a word: a few
// bytes in flight. Above that for `stall_bound`, the link is taken for lost:
// a server that takes bytes into its window but never acknowledges them
// would otherwise swallow the image unseen.
constexpr std::size_t few_unacknowledged = 8;
constexpr auto stall_bound = 2s;

// Modem states kept for a watch between two of its calls.
constexpr std::size_t most_kept_states = 4096;

// Bytes taken from the connection per read; a server that floods us is
// throttled by TCP, never buffered here.
constexpr std::size_t read_chunk = 4096;
constexpr int reads_per_pump = 16;

std::int64_t ns_of(std::chrono::nanoseconds bound) {
  return bound.count();
}

/// The loop around the session: the session says what to send and until
/// when to wait; this side moves the bytes and tells it the time.
class NetworkSerialDevice final : public SerialDevice, private Rehearsal {
 public:
  NetworkSerialDevice(std::unique_ptr<NetworkSocket> socket, const LineSettings& settings,
                      const Deadline& open_deadline)
      : socket_(std::move(socket)), session_(settings, Deadline::now_ns(), open_deadline.at_ns()) {}
  ~NetworkSerialDevice() override { close(); }
  NetworkSerialDevice(const NetworkSerialDevice&) = delete;
  NetworkSerialDevice& operator=(const NetworkSerialDevice&) = delete;

  /// Runs the open to its end: no_host_error once the port is open.
  HostError negotiate() {
    run_until([&] { return !session_.opening(); });
    return session_.failure();
  }

  HostError send_byte(std::uint8_t value) override;
  std::optional<Departure> last_departure() const override {
    return socket_ ? socket_->last_departure() : std::nullopt;
  }
  Rehearsal* send_rehearsal() override { return socket_ && !ended() ? this : nullptr; }
  bool cts_asserted() override;
  bool cts_asserted_awaiting_release(std::chrono::milliseconds bound) override;
  HostError link_failure() const override;
  HostResult<ModemLines> modem_lines() override;
  HostResult<std::vector<ModemLinesReport>> modem_line_reports(
      std::chrono::milliseconds wait) override;
  HostError await_delivery(std::chrono::milliseconds bound) override;
  void ask_while_waiting(WaitQuestion* question) override { question_ = question; }
  void close() override;

  /// Closes the connection without a word to the server.
  void abandon() { socket_.reset(); }

 private:
  /// The connection carries nothing more: lost, or closed by the server.
  bool ended() const { return session_.lost() != no_host_error || server_closed_; }
  void rehearse() override { socket_->rehearse_send(); }
  /// Waits on the socket until the deadline, the close's cap or a stop.
  bool wait(NetworkSocket::Ready what, const Deadline& deadline);
  /// Sends what the session has to say, waiting, bounded, while the server
  /// takes nothing.
  HostError flush();
  /// Reads what has arrived, a bounded amount at a time, without waiting.
  void read_arrived();
  /// Moves bytes both ways until `done()` holds, the connection ends or a
  /// stop is asked. The session's deadlines end every wait, whatever the
  /// server sends.
  template <typename Done>
  void run_until(Done done);
  /// Fails the link when the server has left more than a few bytes
  /// unacknowledged for too long.
  void check_acknowledged();
  /// Waits until the server has acknowledged every byte sent, or the
  /// deadline passes; at once where the host cannot tell. False when bytes
  /// are still unacknowledged.
  bool drain_output(const Deadline& deadline);

  std::unique_ptr<NetworkSocket> socket_;
  ComPortClientSession session_;
  WaitQuestion* question_ = nullptr;
  // The question said to give up: no wait of the run goes on.
  bool stopped_ = false;
  // The server ended its side of the connection (a FIN). It may still read:
  // the close still says DTR off.
  bool server_closed_ = false;
  std::optional<std::int64_t> unacknowledged_since_ns_;
  bool keeping_states_ = false;
  // Every wait of the close ends by this.
  std::optional<Deadline> close_cap_;
};

bool NetworkSerialDevice::wait(NetworkSocket::Ready what, const Deadline& deadline) {
  const Deadline end = close_cap_ ? std::min(deadline, *close_cap_) : deadline;
  for (;;) {
    if (!stopped_ && question_ != nullptr && !close_cap_ && question_->give_up()) stopped_ = true;
    if (stopped_ && !close_cap_) return false;
    if (question_ == nullptr || close_cap_) return socket_->wait(what, end);
    const Deadline slice = std::min(end, Deadline::start(question_slice));
    if (socket_->wait(what, slice)) return true;
    if (end.expired()) return false;
  }
}

HostError NetworkSerialDevice::flush() {
  const Deadline deadline = Deadline::start(send_bound);
  while (!session_.output().empty() && session_.lost() == no_host_error) {
    const HostResult<std::size_t> put = socket_->send(session_.output());
    if (!put.ok()) {
      session_.connection_lost(lost_error(put.error));
    } else if (put.value > 0) {
      session_.output_sent(put.value);
    } else if (!wait(NetworkSocket::Ready::writable, deadline)) {
      return stopped_ && !close_cap_ ? errc::interrupted : errc::timed_out;
    }
  }
  return session_.lost();
}

void NetworkSerialDevice::read_arrived() {
  std::uint8_t buffer[read_chunk];
  for (int reads = 0; reads < reads_per_pump && !ended(); ++reads) {
    const HostResult<std::size_t> got = socket_->receive(buffer);
    if (got.error == errc::operation_would_block) return;
    if (!got.ok()) {
      session_.connection_lost(lost_error(got.error));
    } else if (got.value == 0) {
      // The server closed its side. During the open that ends the open; later
      // the link has failed, but the server may still read what we send.
      server_closed_ = true;
      if (session_.opening()) session_.connection_lost(server_closed_error);
    } else {
      session_.receive(std::span<const std::uint8_t>(buffer, got.value), Deadline::now_ns());
    }
  }
}

template <typename Done>
void NetworkSerialDevice::run_until(Done done) {
  for (;;) {
    flush();
    if (done() || ended() || (stopped_ && !close_cap_)) return;
    const auto deadline = session_.deadline();
    if (!deadline) return;  // nothing is waited for
    if (wait(NetworkSocket::Ready::readable, Deadline::at(*deadline))) read_arrived();
    session_.advance(Deadline::now_ns());
    if (close_cap_ && close_cap_->expired()) return;
  }
}

HostError NetworkSerialDevice::link_failure() const {
  if (session_.lost() != no_host_error) return session_.lost();
  if (server_closed_) return server_closed_error;
  return no_host_error;
}

void NetworkSerialDevice::check_acknowledged() {
  const std::optional<std::size_t> queued = socket_->unacknowledged();
  if (!queued || *queued <= few_unacknowledged) {
    unacknowledged_since_ns_.reset();
    return;
  }
  const std::int64_t now = Deadline::now_ns();
  if (!unacknowledged_since_ns_) {
    unacknowledged_since_ns_ = now;
  } else if (now - *unacknowledged_since_ns_ > ns_of(stall_bound)) {
    session_.connection_lost(errc::connection_aborted);
  }
}

HostError NetworkSerialDevice::send_byte(std::uint8_t value) {
  if (!socket_) return errc::bad_file_descriptor;
  read_arrived();
  check_acknowledged();
  if (ended()) return link_failure();
  // The byte goes out with whatever replies the server's bytes needed, in
  // one send.
  session_.send_data(value);
  return flush();
}

bool NetworkSerialDevice::cts_asserted() {
  if (!socket_) return false;
  read_arrived();
  session_.ask_modem_state(Deadline::now_ns());
  run_until([&] { return !session_.awaiting_modem_state(); });
  return !ended() && session_.cts_asserted();
}

bool NetworkSerialDevice::cts_asserted_awaiting_release(std::chrono::milliseconds bound) {
  if (!socket_) return false;
  read_arrived();
  session_.await_cts_release(Deadline::now_ns(), ns_of(bound));
  run_until([&] { return !session_.awaiting_cts_release(); });
  return !ended() && session_.cts_asserted();
}

HostResult<ModemLines> NetworkSerialDevice::modem_lines() {
  if (!socket_) return {{}, errc::bad_file_descriptor};
  const bool cts = cts_asserted();  // asks the server for the state now
  if (ended()) return {{}, link_failure()};
  const std::optional<std::uint8_t> state = session_.modem_state();
  if (!state) return {{}, errc::timed_out};
  using namespace com_port::modem;
  return {{cts, (*state & data_set_ready) != 0, (*state & carrier_detect) != 0,
           (*state & ring_indicator) != 0}};
}

HostResult<std::vector<ModemLinesReport>> NetworkSerialDevice::modem_line_reports(
    std::chrono::milliseconds wait_bound) {
  if (!socket_) return {{}, errc::bad_file_descriptor};
  if (!keeping_states_) {
    session_.keep_modem_states(most_kept_states);
    keeping_states_ = true;
  }
  const Deadline deadline = Deadline::start(wait_bound);
  std::vector<ModemLinesReport> reports;
  for (;;) {
    read_arrived();
    flush();
    for (const auto& kept : session_.take_modem_states()) {
      using namespace com_port::modem;
      const std::uint8_t s = kept.state;
      reports.push_back({{(s & clear_to_send) != 0, (s & data_set_ready) != 0,
                          (s & carrier_detect) != 0, (s & ring_indicator) != 0},
                         kept.at_ns});
    }
    if (!reports.empty()) return {std::move(reports)};
    if (ended()) return {{}, link_failure()};
    if (deadline.expired()) return {std::move(reports)};
    const auto due = session_.deadline();
    const Deadline until = due ? std::min(deadline, Deadline::at(*due)) : deadline;
    wait(NetworkSocket::Ready::readable, until);
    session_.advance(Deadline::now_ns());
  }
}

bool NetworkSerialDevice::drain_output(const Deadline& deadline) {
  for (;;) {
    const std::optional<std::size_t> queued = socket_->unacknowledged();
    if (!queued || *queued == 0) return true;
    if (deadline.expired() || (close_cap_ && close_cap_->expired())) return false;
    if (!close_cap_ && question_ != nullptr && !stopped_ && question_->give_up()) stopped_ = true;
    if (stopped_ && !close_cap_) return false;
    std::this_thread::sleep_for(drain_poll);
  }
}

HostError NetworkSerialDevice::await_delivery(std::chrono::milliseconds bound) {
  if (!socket_) return errc::bad_file_descriptor;
  read_arrived();
  if (ended()) return link_failure();
  if (drain_output(Deadline::start(bound))) return no_host_error;
  if (stopped_) return errc::interrupted;
  session_.connection_lost(errc::connection_aborted);
  return session_.lost();
}

void NetworkSerialDevice::close() {
  if (!socket_) return;
  close_cap_ = Deadline::start(close_bound);
  if (session_.lost() == no_host_error) {
    // A server that closed its side may have gone altogether: what it has
    // not acknowledged is not waited for.
    if (!server_closed_) drain_output(Deadline::start(drain_bound));
    std::this_thread::sleep_for(close_pause);
    read_arrived();
    // The session says nothing on a lost connection; a server that only
    // closed its side still reads, and still hears DTR off.
    session_.start_close(Deadline::now_ns());
    run_until([&] { return !session_.closing(); });
    if (session_.lost() == no_host_error) {
      // Say goodbye with FIN and read to the server's end: closing with
      // unread bytes would reset the connection instead.
      socket_->shutdown_send();
      const Deadline linger = Deadline::start(linger_bound);
      std::uint8_t buffer[read_chunk];
      while (!server_closed_ && wait(NetworkSocket::Ready::readable, linger)) {
        const HostResult<std::size_t> got = socket_->receive(buffer);
        if (got.error == errc::operation_would_block) continue;
        if (!got.ok() || got.value == 0) break;
      }
    }
  }
  socket_.reset();
}

}  // namespace

HostResult<std::unique_ptr<SerialDevice>> open_network_serial_device(std::string_view address,
                                                                     const LineSettings& settings,
                                                                     NetworkConnector& network) {
  if (address.starts_with(network_port_scheme)) address.remove_prefix(network_port_scheme.size());
  const auto parsed = parse_network_address(address);
  if (!parsed || parsed->port == 0) return {nullptr, errc::invalid_argument};

  const Deadline deadline = Deadline::start(open_bound);
  auto connected = network.connect(parsed->host, parsed->port, deadline);
  if (!connected.ok()) return {nullptr, reach_error(connected.error)};

  auto device =
      std::make_unique<NetworkSerialDevice>(std::move(connected.value), settings, deadline);
  if (const HostError e = device->negotiate(); e != no_host_error) {
    device->abandon();
    return {nullptr, reach_error(e)};
  }
  return {std::move(device)};
}

}  // namespace chprg

#include "platform/rfc2217/network_serial_device.h"

#include <algorithm>
#include <chrono>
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
// How long a wait for the server goes on before the run is asked whether to
// stop: well inside the 100 ms in which a stop is to take effect.
constexpr auto question_slice = 20ms;
constexpr auto drain_poll = 1ms;

// Bytes taken from the connection per read; a server that floods us is
// throttled by TCP, never buffered here.
constexpr std::size_t read_chunk = 4096;
constexpr int reads_per_pump = 16;

std::int64_t ns_of(std::chrono::nanoseconds bound) {
  return bound.count();
}

/// The loop around the session: the session says what to send and until
/// when to wait; this side moves the bytes and tells it the time.
class NetworkSerialDevice final : public SerialDevice {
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
  bool cts_asserted() override;
  bool cts_asserted_awaiting_release(std::chrono::milliseconds bound) override;
  HostError link_failure() const override { return session_.lost(); }
  HostResult<ModemLines> modem_lines() override;
  void ask_while_waiting(WaitQuestion* question) override { question_ = question; }
  void close() override;

  /// Closes the connection without a word to the server.
  void abandon() { socket_.reset(); }

 private:
  /// Sends what the session has to say, waiting, bounded, while the server
  /// takes nothing.
  HostError flush();
  /// Reads what has arrived, a bounded amount at a time, without waiting.
  void read_arrived();
  /// Moves bytes both ways until `done()` holds or the connection is lost.
  /// The session's deadlines end every wait, whatever the server sends.
  template <typename Done>
  void run_until(Done done);
  /// Waits until the server has acknowledged every byte sent, or the
  /// deadline passes; at once where the host cannot tell.
  void drain_output(const Deadline& deadline);

  /// socket_->wait() in slices, asking question_ between them: false when
  /// the deadline passed or the wait was given up (given_up_ then says so).
  bool wait_asking(Ready what, const Deadline& deadline);

  std::unique_ptr<NetworkSocket> socket_;
  ComPortClientSession session_;
  WaitQuestion* question_ = nullptr;
  bool given_up_ = false;
};

bool NetworkSerialDevice::wait_asking(Ready what, const Deadline& deadline) {
  given_up_ = false;
  if (question_ == nullptr) return socket_->wait(what, deadline);
  for (;;) {
    const Deadline slice = std::min(deadline, Deadline::start(question_slice));
    if (socket_->wait(what, slice)) return true;
    if (deadline.expired()) return false;
    if (question_->give_up()) {
      given_up_ = true;
      return false;
    }
  }
}

HostError NetworkSerialDevice::flush() {
  const Deadline deadline = Deadline::start(send_bound);
  while (!session_.output().empty()) {
    const HostResult<std::size_t> put = socket_->send(session_.output());
    if (!put.ok()) {
      session_.connection_lost(lost_error(put.error));
    } else if (put.value > 0) {
      session_.output_sent(put.value);
    } else if (!wait_asking(Ready::writable, deadline)) {
      return given_up_ ? errc::interrupted : errc::timed_out;
    }
  }
  return session_.lost();
}

void NetworkSerialDevice::read_arrived() {
  std::uint8_t buffer[read_chunk];
  for (int reads = 0; reads < reads_per_pump && session_.lost() == no_host_error; ++reads) {
    const HostResult<std::size_t> got = socket_->receive(buffer);
    if (got.error == errc::operation_would_block) return;
    if (!got.ok()) {
      session_.connection_lost(lost_error(got.error));
    } else if (got.value == 0) {
      session_.connection_lost(errc::connection_reset);  // the server closed the connection
    } else {
      session_.receive(std::span<const std::uint8_t>(buffer, got.value), Deadline::now_ns());
    }
  }
}

template <typename Done>
void NetworkSerialDevice::run_until(Done done) {
  for (;;) {
    flush();
    if (done() || session_.lost() != no_host_error) return;
    const auto deadline = session_.deadline();
    if (!deadline) return;  // nothing is waited for
    if (wait_asking(Ready::readable, Deadline::at(*deadline))) read_arrived();
    if (given_up_) return;
    session_.advance(Deadline::now_ns());
  }
}

HostError NetworkSerialDevice::send_byte(std::uint8_t value) {
  if (!socket_) return errc::bad_file_descriptor;
  read_arrived();
  if (session_.lost() != no_host_error) return session_.lost();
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
  return session_.lost() == no_host_error && session_.cts_asserted();
}

bool NetworkSerialDevice::cts_asserted_awaiting_release(std::chrono::milliseconds bound) {
  if (!socket_) return false;
  read_arrived();
  session_.await_cts_release(Deadline::now_ns(), ns_of(bound));
  run_until([&] { return !session_.awaiting_cts_release(); });
  return session_.lost() == no_host_error && session_.cts_asserted();
}

HostResult<ModemLines> NetworkSerialDevice::modem_lines() {
  if (!socket_) return {{}, errc::bad_file_descriptor};
  const bool cts = cts_asserted();  // asks the server for the state now
  if (session_.lost() != no_host_error) return {{}, session_.lost()};
  const std::optional<std::uint8_t> state = session_.modem_state();
  if (!state) return {{}, errc::timed_out};
  using namespace com_port::modem;
  return {{cts, (*state & data_set_ready) != 0, (*state & carrier_detect) != 0,
           (*state & ring_indicator) != 0}};
}

void NetworkSerialDevice::drain_output(const Deadline& deadline) {
  for (std::optional<std::size_t> queued = socket_->unacknowledged();
       queued && *queued > 0 && !deadline.expired(); queued = socket_->unacknowledged()) {
    std::this_thread::sleep_for(drain_poll);
  }
}

void NetworkSerialDevice::close() {
  if (!socket_) return;
  question_ = nullptr;  // DTR off goes out whatever the run asks
  if (session_.lost() == no_host_error) {
    drain_output(Deadline::start(drain_bound));
    std::this_thread::sleep_for(close_pause);
    read_arrived();
    session_.start_close(Deadline::now_ns());
    run_until([&] { return !session_.closing(); });
    if (session_.lost() == no_host_error) {
      // Say goodbye with FIN and read to the server's end: closing with
      // unread bytes would reset the connection instead.
      socket_->shutdown_send();
      const Deadline linger = Deadline::start(linger_bound);
      std::uint8_t buffer[read_chunk];
      while (socket_->wait(Ready::readable, linger)) {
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

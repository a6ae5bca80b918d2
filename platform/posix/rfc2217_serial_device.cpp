#include "platform/posix/rfc2217_serial_device.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/sockios.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rfc2217/com_port_option.h"
#include "platform/rfc2217/network_address.h"
#include "platform/rfc2217/option_negotiation.h"
#include "platform/rfc2217/telnet_codes.h"
#include "platform/rfc2217/telnet_encoder.h"
#include "platform/rfc2217/telnet_parser.h"

namespace chprg {
namespace {

using std::errc;
using SteadyClock = std::chrono::steady_clock;
using Deadline = SteadyClock::time_point;
using namespace std::chrono_literals;

constexpr auto open_bound = 2s;
// Once the line settings and a modem state are in, the answers that are
// still missing get this long after the latest one: some servers never
// answer SET-CONTROL or the mask, and the open need not wait for them.
constexpr auto straggler_bound = 300ms;
constexpr auto modem_state_bound = 500ms;
constexpr auto send_bound = 2s;
constexpr auto drain_bound = 500ms;
constexpr auto close_pause = 5ms;  // a little over two characters at 4800 baud
constexpr auto close_answer_bound = 1s;
constexpr auto linger_bound = 200ms;

// Bytes taken from the connection per read; a server that floods us is
// throttled by TCP, never buffered here.
constexpr std::size_t read_chunk = 4096;
constexpr int reads_per_pump = 16;

#if defined(MSG_NOSIGNAL)
constexpr int send_flags = MSG_NOSIGNAL;
#else
constexpr int send_flags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

HostError errno_error() {
  return host_error_from_errno(errno);
}

int milliseconds_left(Deadline deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

/// Waits for `events` on `fd` until the deadline; false when it passed.
bool wait_for_socket(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, milliseconds_left(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // let the next call report the error
  }
}

/// An error of reaching the server, kept clear of the errors that mean a
/// refused permission or a busy device to the run: those would tell the
/// user something untrue about a network port.
HostError reach_error(HostError error) {
  switch (error) {
    case errc::permission_denied:
    case errc::operation_not_permitted:
    case errc::operation_would_block:
      return errc::host_unreachable;
    case errc::no_buffer_space:
      return errc::not_enough_memory;
    default:
      return error;
  }
}

/// A lost connection, kept clear of timed_out, which means a stalled port.
HostError lost_error(HostError error) {
  return error == errc::timed_out ? errc::connection_aborted : error;
}

// ---------------------------------------------------------------------------
// Name resolution with a bound: the host's resolver sets no time limit of its
// own, so it runs in a thread of its own that may outlive the wait.

struct Resolution {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  int status = 0;
  int system_error = 0;
  addrinfo* list = nullptr;

  ~Resolution() {
    if (list != nullptr) ::freeaddrinfo(list);
  }

  void run(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    const int saved_errno = errno;
    std::lock_guard lock(mutex);
    status = result;
    system_error = saved_errno;
    list = found;
    done = true;
    done_signal.notify_all();
  }
};

HostResult<std::shared_ptr<Resolution>> resolve(const NetworkAddress& address, Deadline deadline) {
  auto resolution = std::make_shared<Resolution>();
  const std::string port = std::to_string(address.port);
  try {
    std::thread([resolution, host = address.host, port] { resolution->run(host, port); }).detach();
  } catch (const std::system_error&) {
    resolution->run(address.host, port);  // no thread to spare: resolve here, unbounded
  }
  std::unique_lock lock(resolution->mutex);
  if (!resolution->done_signal.wait_until(lock, deadline, [&] { return resolution->done; })) {
    return {nullptr, errc::timed_out};
  }
  switch (resolution->status) {
    case 0:
      return {resolution};
    case EAI_MEMORY:
      return {nullptr, errc::not_enough_memory};
    case EAI_SYSTEM:
      return {nullptr, reach_error(host_error_from_errno(resolution->system_error))};
    default:  // no such name, no address of a usable family, the resolver failing
      return {nullptr, errc::no_such_device_or_address};
  }
}

void set_descriptor_flags(int fd) {
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#if defined(SO_NOSIGPIPE)
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

/// Connects to the first address that answers, each tried within the bound.
HostResult<int> connect_to_any(const addrinfo* list, Deadline deadline) {
  HostError first_error = errc::host_unreachable;
  bool have_error = false;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) {
      if (!have_error) first_error = errno_error();
      have_error = true;
      continue;
    }
    set_descriptor_flags(fd);
    int result = ::connect(fd, a->ai_addr, a->ai_addrlen);
    HostError error = no_host_error;
    if (result != 0 && (errno == EINPROGRESS || errno == EINTR)) {
      if (!wait_for_socket(fd, POLLOUT, deadline)) {
        error = errc::timed_out;
      } else {
        int pending = 0;
        socklen_t length = sizeof pending;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) pending = errno;
        if (pending != 0) error = host_error_from_errno(pending);
      }
    } else if (result != 0) {
      error = errno_error();
    }
    if (error == no_host_error) return {fd};
    ::close(fd);
    if (!have_error) first_error = error;
    have_error = true;
    if (SteadyClock::now() >= deadline) break;
  }
  return {-1, reach_error(first_error)};
}

// ---------------------------------------------------------------------------

class Rfc2217SerialDevice final : public SerialDevice, private TelnetEvents {
 public:
  explicit Rfc2217SerialDevice(int fd) : fd_(fd) {}
  ~Rfc2217SerialDevice() override { close(); }
  Rfc2217SerialDevice(const Rfc2217SerialDevice&) = delete;
  Rfc2217SerialDevice& operator=(const Rfc2217SerialDevice&) = delete;

  HostError negotiate(const LineSettings& settings, Deadline deadline);

  HostError send_byte(std::uint8_t value) override;
  bool cts_asserted() override;
  HostResult<ModemLines> modem_lines() override;
  void close() override;

  /// Closes the connection without a word to the server.
  void abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  // An answer the server owes: a command with the value asked for.
  struct Expected {
    std::uint8_t command;
    std::vector<std::uint8_t> value;
    bool must_match;  // a different value means the server cannot do it
    bool answered = false;
  };

  void expect(std::uint8_t command, std::vector<std::uint8_t> value, bool must_match,
              std::vector<std::uint8_t>& out);
  bool all_answered() const { return answered_count() == expected_.size(); }
  std::size_t answered_count() const {
    return static_cast<std::size_t>(std::count_if(expected_.begin(), expected_.end(),
                                                  [](const Expected& e) { return e.answered; }));
  }

  HostError send_all(std::span<const std::uint8_t> bytes, Deadline deadline);
  /// Reads what has arrived, without waiting, and sends the answers it needs.
  HostError pump();
  /// Pumps until `done()` holds, the connection is lost or the deadline passes.
  template <typename Done>
  bool pump_until(Done done, Deadline deadline);
  void drain_output(Deadline deadline);

  void on_data(std::span<const std::uint8_t>) override {}  // the radio's bytes are never read
  void on_negotiation(std::uint8_t verb, std::uint8_t option) override {
    options_.receive(verb, option, replies_);
  }
  void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override;

  int fd_;
  bool lost_ = false;
  HostError lost_reason_ = no_host_error;
  TelnetParser parser_;
  OptionNegotiation options_{
      {telnet::option::binary, telnet::option::suppress_go_ahead, telnet::option::com_port_option},
      {telnet::option::binary, telnet::option::suppress_go_ahead, telnet::option::com_port_option}};
  std::vector<std::uint8_t> replies_;
  std::vector<Expected> expected_;
  bool setting_refused_ = false;
  bool com_port_spoken_ = false;
  std::optional<std::uint8_t> modem_state_;
  std::uint64_t modem_states_seen_ = 0;
};

void Rfc2217SerialDevice::on_subnegotiation(std::uint8_t option,
                                            std::span<const std::uint8_t> payload) {
  if (option != telnet::option::com_port_option || payload.empty()) return;
  com_port_spoken_ = true;
  const std::uint8_t code = payload[0];
  const auto value = payload.subspan(1);
  if (code == com_port::server_code(com_port::command::notify_modemstate)) {
    if (!value.empty()) {
      modem_state_ = value[0];
      ++modem_states_seen_;
    }
    return;
  }
  // By code, in any order: the answer that carries the value asked for, or
  // else the oldest open one of its code (some servers answer SET-CONTROL
  // with a fixed value).
  const auto open_of_code = [&](const Expected& e) {
    return !e.answered && com_port::server_code(e.command) == code;
  };
  auto it = std::find_if(expected_.begin(), expected_.end(), [&](const Expected& e) {
    return open_of_code(e) && value.size() >= e.value.size() &&
           std::equal(e.value.begin(), e.value.end(), value.begin());
  });
  if (it == expected_.end()) {
    it = std::find_if(expected_.begin(), expected_.end(), open_of_code);
    if (it == expected_.end()) return;  // a notification or a late answer
    if (it->must_match) setting_refused_ = true;
  }
  it->answered = true;
}

void Rfc2217SerialDevice::expect(std::uint8_t command, std::vector<std::uint8_t> value,
                                 bool must_match, std::vector<std::uint8_t>& out) {
  com_port::append_com_port_command(out, command, value);
  expected_.push_back({command, std::move(value), must_match});
}

HostError Rfc2217SerialDevice::send_all(std::span<const std::uint8_t> bytes, Deadline deadline) {
  if (lost_) return lost_reason_;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::send(fd_, bytes.data() + done, bytes.size() - done, send_flags);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The server takes no more for now: wait, bounded, for room.
      if (!wait_for_socket(fd_, POLLOUT, deadline)) return errc::timed_out;
    } else {
      lost_ = true;
      lost_reason_ = lost_error(put < 0 ? errno_error() : errc::connection_reset);
      return lost_reason_;
    }
  }
  return no_host_error;
}

HostError Rfc2217SerialDevice::pump() {
  if (lost_) return lost_reason_;
  std::uint8_t buffer[read_chunk];
  for (int reads = 0; reads < reads_per_pump; ++reads) {
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      parser_.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), *this);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    lost_ = true;  // the server closed the connection, or it broke
    lost_reason_ = got == 0 ? errc::connection_reset : lost_error(errno_error());
    return lost_reason_;
  }
  if (!replies_.empty()) {
    std::vector<std::uint8_t> replies;
    replies.swap(replies_);
    return send_all(replies, SteadyClock::now() + send_bound);
  }
  return no_host_error;
}

template <typename Done>
bool Rfc2217SerialDevice::pump_until(Done done, Deadline deadline) {
  for (;;) {
    pump();
    if (done()) return true;
    if (lost_) return false;
    // A server that never stops sending always has bytes waiting: the
    // deadline, not a quiet socket, ends the wait.
    if (SteadyClock::now() >= deadline || !wait_for_socket(fd_, POLLIN, deadline)) {
      pump();
      return done();
    }
  }
}

HostError Rfc2217SerialDevice::negotiate(const LineSettings& settings, Deadline deadline) {
  using namespace telnet::option;
  using namespace com_port;
  std::vector<std::uint8_t> out;
  options_.request_local(binary, out);
  options_.request_remote(binary, out);
  options_.request_local(suppress_go_ahead, out);
  options_.request_remote(suppress_go_ahead, out);
  options_.request_local(com_port_option, out);
  if (const HostError e = send_all(out, deadline); e != no_host_error) return e;

  // The server has to take COM-PORT-OPTION; BINARY and SGA are asked for,
  // but a server that declines them still carries the bytes.
  const auto com_port_agreed = [&] {
    return options_.local_enabled(com_port_option) || options_.remote_enabled(com_port_option) ||
           com_port_spoken_;
  };
  pump_until([&] { return com_port_agreed() || options_.local_refused(com_port_option); },
             deadline);
  if (lost_) return lost_reason_;
  if (!com_port_agreed()) {
    return options_.local_refused(com_port_option) ? errc::operation_not_supported
                                                   : errc::timed_out;
  }

  out.clear();
  const std::uint8_t parity_code = settings.parity == 'E'   ? parity::even
                                   : settings.parity == 'O' ? parity::odd
                                                            : parity::none;
  const std::uint8_t stop_code = settings.stop_bits == 2 ? stop_size::two : stop_size::one;
  expect(command::set_baudrate, baud_rate_value(static_cast<std::uint32_t>(settings.baud)), true,
         out);
  expect(command::set_datasize, {static_cast<std::uint8_t>(settings.data_bits)}, true, out);
  expect(command::set_parity, {parity_code}, true, out);
  expect(command::set_stopsize, {stop_code}, true, out);
  expect(command::set_control, {control::no_flow_control}, false, out);
  expect(command::set_control, {control::dtr_on}, false, out);
  expect(command::set_control, {settings.rts_asserted ? control::rts_on : control::rts_off}, false,
         out);
  expect(command::set_modemstate_mask, {0xFF}, false, out);
  expect(command::purge_data, {purge::receive}, false, out);
  append_com_port_command(out, command::notify_modemstate);
  if (const HostError e = send_all(out, deadline); e != no_host_error) return e;

  const auto essentials_in = [&] {
    return modem_states_seen_ > 0 &&
           std::all_of(expected_.begin(), expected_.end(),
                       [](const Expected& e) { return e.answered || !e.must_match; });
  };
  pump_until([&] { return setting_refused_ || essentials_in(); }, deadline);
  if (!setting_refused_ && essentials_in() && !all_answered()) {
    for (;;) {
      const std::size_t answered = answered_count();
      const Deadline wait = std::min(deadline, SteadyClock::now() + straggler_bound);
      pump_until([&] { return all_answered() || answered_count() > answered; }, wait);
      if (lost_ || all_answered() || answered_count() == answered) break;
    }
  }
  if (lost_) return lost_reason_;
  if (setting_refused_) return errc::invalid_argument;
  expected_.clear();  // answers still missing are done without
  return no_host_error;
}

HostError Rfc2217SerialDevice::send_byte(std::uint8_t value) {
  if (fd_ < 0) return errc::bad_file_descriptor;
  if (const HostError e = pump(); e != no_host_error) return e;
  std::vector<std::uint8_t> out;
  append_data(out, std::span<const std::uint8_t>(&value, 1));
  return send_all(out, SteadyClock::now() + send_bound);
}

bool Rfc2217SerialDevice::cts_asserted() {
  if (fd_ < 0 || pump() != no_host_error) return false;
  std::vector<std::uint8_t> out;
  com_port::append_com_port_command(out, com_port::command::notify_modemstate);
  const std::uint64_t seen = modem_states_seen_;
  if (send_all(out, SteadyClock::now() + send_bound) == no_host_error) {
    pump_until([&] { return modem_states_seen_ > seen; }, SteadyClock::now() + modem_state_bound);
  }
  if (lost_) return false;
  return modem_state_.has_value() && (*modem_state_ & com_port::modem::clear_to_send) != 0;
}

HostResult<ModemLines> Rfc2217SerialDevice::modem_lines() {
  if (fd_ < 0) return {{}, errc::bad_file_descriptor};
  const bool cts = cts_asserted();  // asks the server for the state now
  if (lost_) return {{}, lost_reason_};
  if (!modem_state_) return {{}, errc::timed_out};
  using namespace com_port::modem;
  const std::uint8_t state = *modem_state_;
  return {{cts, (state & data_set_ready) != 0, (state & carrier_detect) != 0,
           (state & ring_indicator) != 0}};
}

void Rfc2217SerialDevice::drain_output(Deadline deadline) {
#if defined(SIOCOUTQ)
  // Bytes the server has not acknowledged yet.
  int queued = 0;
  while (::ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued > 0 && SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
#else
  (void)deadline;
#endif
}

void Rfc2217SerialDevice::close() {
  if (fd_ < 0) return;
  if (!lost_) {
    drain_output(SteadyClock::now() + drain_bound);
    std::this_thread::sleep_for(close_pause);
    std::vector<std::uint8_t> out;
    expected_.clear();
    expect(com_port::command::set_control, {com_port::control::dtr_off}, false, out);
    if (send_all(out, SteadyClock::now() + send_bound) == no_host_error) {
      pump_until([&] { return all_answered(); }, SteadyClock::now() + close_answer_bound);
    }
    if (!lost_) {
      // Say goodbye with FIN and read to the server's end: closing with
      // unread bytes would reset the connection instead.
      ::shutdown(fd_, SHUT_WR);
      const Deadline linger = SteadyClock::now() + linger_bound;
      std::uint8_t buffer[read_chunk];
      while (SteadyClock::now() < linger && wait_for_socket(fd_, POLLIN, linger)) {
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
          break;
        }
      }
    }
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace

HostResult<std::unique_ptr<SerialDevice>> open_rfc2217_device(std::string_view address,
                                                              const LineSettings& settings) {
  if (address.substr(0, rfc2217_url_prefix.size()) == rfc2217_url_prefix) {
    address.remove_prefix(rfc2217_url_prefix.size());
  }
  const auto parsed = parse_network_address(address);
  if (!parsed || parsed->port == 0) return {nullptr, errc::invalid_argument};

  const Deadline deadline = SteadyClock::now() + open_bound;
  const auto resolved = resolve(*parsed, deadline);
  if (!resolved.ok()) return {nullptr, resolved.error};
  const auto connected = connect_to_any(resolved.value->list, deadline);
  if (!connected.ok()) return {nullptr, connected.error};

  auto device = std::make_unique<Rfc2217SerialDevice>(connected.value);
  if (const HostError e = device->negotiate(settings, deadline); e != no_host_error) {
    device->abandon();
    return {nullptr, reach_error(e)};
  }
  return {std::move(device)};
}

}  // namespace chprg

#include "platform/windows/winsock_rfc2217_device.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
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
#include "platform/windows/windows_host_error.h"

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

HostError socket_error() {
  return host_error_from_winsock(::WSAGetLastError());
}

bool would_block() {
  return ::WSAGetLastError() == WSAEWOULDBLOCK;
}

int milliseconds_left(Deadline deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

enum class Ready { read, write };

/// Waits until `fd` can be read or written, or has failed, until the
/// deadline; false when it passed. select() rather than WSAPoll(), which on
/// many Windows versions never reports a refused connection.
bool wait_for_socket(SOCKET fd, Ready wanted, Deadline deadline) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(fd, &ready);
  FD_SET(fd, &failed);
  const int ms = milliseconds_left(deadline);
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  const int n = ::select(0, wanted == Ready::read ? &ready : nullptr,
                         wanted == Ready::write ? &ready : nullptr, &failed, &limit);
  return n != 0;  // an error is left for the next call to report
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
    const int saved_error = ::WSAGetLastError();
    std::lock_guard lock(mutex);
    status = result;
    system_error = saved_error;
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
    default:  // no such name, no address of a usable family, the resolver failing
      return {nullptr, errc::no_such_device_or_address};
  }
}

void set_socket_flags(SOCKET fd) {
  ::SetHandleInformation(reinterpret_cast<HANDLE>(fd), HANDLE_FLAG_INHERIT, 0);
  u_long non_blocking = 1;
  ::ioctlsocket(fd, FIONBIO, &non_blocking);
  const BOOL on = TRUE;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

/// Connects to the first address that answers, each tried within the bound.
HostResult<SOCKET> connect_to_any(const addrinfo* list, Deadline deadline) {
  HostError first_error = errc::host_unreachable;
  bool have_error = false;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    const SOCKET fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd == INVALID_SOCKET) {
      if (!have_error) first_error = socket_error();
      have_error = true;
      continue;
    }
    set_socket_flags(fd);
    const int result = ::connect(fd, a->ai_addr, static_cast<int>(a->ai_addrlen));
    HostError error = no_host_error;
    if (result != 0 && would_block()) {
      if (!wait_for_socket(fd, Ready::write, deadline)) {
        error = errc::timed_out;
      } else {
        int pending = 0;
        int length = sizeof pending;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &length) !=
            0) {
          pending = ::WSAGetLastError();
        }
        if (pending != 0) error = host_error_from_winsock(pending);
      }
    } else if (result != 0) {
      error = socket_error();
    }
    if (error == no_host_error) return {fd};
    ::closesocket(fd);
    if (!have_error) first_error = error;
    have_error = true;
    if (SteadyClock::now() >= deadline) break;
  }
  return {INVALID_SOCKET, reach_error(first_error)};
}

// ---------------------------------------------------------------------------

class Rfc2217SerialDevice final : public SerialDevice, private TelnetEvents {
 public:
  explicit Rfc2217SerialDevice(SOCKET fd) : fd_(fd) {}
  ~Rfc2217SerialDevice() override { close(); }
  Rfc2217SerialDevice(const Rfc2217SerialDevice&) = delete;
  Rfc2217SerialDevice& operator=(const Rfc2217SerialDevice&) = delete;

  HostError negotiate(const LineSettings& settings, Deadline deadline);

  HostError send_byte(std::uint8_t value) override;
  bool cts_asserted() override;
  void close() override;

  /// Closes the connection without a word to the server.
  void abandon() {
    if (fd_ != INVALID_SOCKET) ::closesocket(fd_);
    fd_ = INVALID_SOCKET;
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

  SOCKET fd_;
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
    const int put = ::send(fd_, reinterpret_cast<const char*>(bytes.data() + done),
                           static_cast<int>(bytes.size() - done), 0);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && would_block()) {
      // The server takes no more for now: wait, bounded, for room.
      if (!wait_for_socket(fd_, Ready::write, deadline)) return errc::timed_out;
    } else {
      lost_ = true;
      lost_reason_ = lost_error(put < 0 ? socket_error() : errc::connection_reset);
      return lost_reason_;
    }
  }
  return no_host_error;
}

HostError Rfc2217SerialDevice::pump() {
  if (lost_) return lost_reason_;
  std::uint8_t buffer[read_chunk];
  for (int reads = 0; reads < reads_per_pump; ++reads) {
    const int got = ::recv(fd_, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
    if (got > 0) {
      parser_.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), *this);
      continue;
    }
    if (got < 0 && would_block()) break;
    lost_ = true;  // the server closed the connection, or it broke
    lost_reason_ = got == 0 ? errc::connection_reset : lost_error(socket_error());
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
    if (SteadyClock::now() >= deadline || !wait_for_socket(fd_, Ready::read, deadline)) {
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
  if (fd_ == INVALID_SOCKET) return errc::bad_file_descriptor;
  if (const HostError e = pump(); e != no_host_error) return e;
  std::vector<std::uint8_t> out;
  append_data(out, std::span<const std::uint8_t>(&value, 1));
  return send_all(out, SteadyClock::now() + send_bound);
}

bool Rfc2217SerialDevice::cts_asserted() {
  if (fd_ == INVALID_SOCKET || pump() != no_host_error) return false;
  std::vector<std::uint8_t> out;
  com_port::append_com_port_command(out, com_port::command::notify_modemstate);
  const std::uint64_t seen = modem_states_seen_;
  if (send_all(out, SteadyClock::now() + send_bound) == no_host_error) {
    pump_until([&] { return modem_states_seen_ > seen; }, SteadyClock::now() + modem_state_bound);
  }
  if (lost_) return false;
  return modem_state_.has_value() && (*modem_state_ & com_port::modem::clear_to_send) != 0;
}

void Rfc2217SerialDevice::drain_output(Deadline deadline) {
  // Winsock cannot tell how much the server has not acknowledged yet; the
  // bytes are ahead of DTR off in the same stream, so only a pause is taken.
  std::this_thread::sleep_for(std::min<SteadyClock::duration>(deadline - SteadyClock::now(),
                                                              std::chrono::milliseconds(20)));
}

void Rfc2217SerialDevice::close() {
  if (fd_ == INVALID_SOCKET) return;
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
      ::shutdown(fd_, SD_SEND);
      const Deadline linger = SteadyClock::now() + linger_bound;
      std::uint8_t buffer[read_chunk];
      while (SteadyClock::now() < linger && wait_for_socket(fd_, Ready::read, linger)) {
        const int got = ::recv(fd_, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
        if (got == 0 || (got < 0 && !would_block())) break;
      }
    }
  }
  ::closesocket(fd_);
  fd_ = INVALID_SOCKET;
}

}  // namespace

HostResult<std::unique_ptr<SerialDevice>> open_rfc2217_device(std::string_view address,
                                                              const LineSettings& settings) {
  if (address.substr(0, rfc2217_url_prefix.size()) == rfc2217_url_prefix) {
    address.remove_prefix(rfc2217_url_prefix.size());
  }
  const auto parsed = parse_network_address(address);
  if (!parsed || parsed->port == 0) return {nullptr, errc::invalid_argument};

  // Winsock, once for the process; it stays up until the process ends.
  static const bool winsock_up = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!winsock_up) return {nullptr, errc::network_down};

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

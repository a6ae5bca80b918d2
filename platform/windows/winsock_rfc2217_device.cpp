#include "platform/windows/winsock_rfc2217_device.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/rfc2217/com_port_client_session.h"
#include "platform/rfc2217/com_port_option.h"
#include "platform/rfc2217/connection_errors.h"
#include "platform/rfc2217/network_address.h"
#include "platform/windows/windows_host_error.h"

namespace chprg {
namespace {

using std::errc;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

constexpr auto open_bound = 2s;
constexpr auto send_bound = 2s;
constexpr auto close_pause = 25ms;  // the last bytes ahead of DTR off, and a little over
constexpr auto linger_bound = 200ms;

// Bytes taken from the connection per read; a server that floods us is
// throttled by TCP, never buffered here.
constexpr std::size_t read_chunk = 4096;
constexpr int reads_per_pump = 16;

/// The session's clock: nanoseconds on the monotonic clock of the waits.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch())
      .count();
}

TimePoint time_point_of(std::int64_t ns) {
  return TimePoint(std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(ns)));
}

HostError socket_error() {
  return host_error_from_winsock(::WSAGetLastError());
}

bool would_block() {
  return ::WSAGetLastError() == WSAEWOULDBLOCK;
}

/// The network events of one socket, waited for on an event object of its
/// own (WSAEventSelect) rather than with select(). Under Wine, a select()
/// whose time runs out as the socket becomes ready can leave the caller
/// waiting for ever or end Wine's server; an event wait always ends by its
/// time limit.
class SocketEvents {
 public:
  static constexpr long readable = FD_READ | FD_CLOSE;
  static constexpr long writable = FD_WRITE | FD_CLOSE;
  static constexpr long connected = FD_CONNECT;

  /// Sets the socket's events to be recorded; the socket is then
  /// non-blocking.
  static HostResult<std::unique_ptr<SocketEvents>> watch(SOCKET fd) {
    const WSAEVENT event = ::WSACreateEvent();
    if (event == WSA_INVALID_EVENT) return {nullptr, socket_error()};
    if (::WSAEventSelect(fd, event, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) != 0) {
      const HostError error = socket_error();
      ::WSACloseEvent(event);
      return {nullptr, error};
    }
    return {std::unique_ptr<SocketEvents>(new SocketEvents(fd, event))};
  }
  ~SocketEvents() { ::WSACloseEvent(event_); }
  SocketEvents(const SocketEvents&) = delete;
  SocketEvents& operator=(const SocketEvents&) = delete;

  /// Waits until one of the `wanted` events has come since the last wait
  /// that took it, or `until` has passed; false when that passed. The events
  /// are taken, but for the close, which stays.
  bool wait(long wanted, TimePoint until) {
    for (;;) {
      WSANETWORKEVENTS events{};
      if (::WSAEnumNetworkEvents(fd_, event_, &events) != 0) return true;  // the next call tells
      pending_ |= events.lNetworkEvents;
      if ((events.lNetworkEvents & FD_CONNECT) != 0) {
        connect_error_ = events.iErrorCode[FD_CONNECT_BIT];
      }
      if ((pending_ & wanted) != 0) {
        pending_ &= ~(wanted & ~FD_CLOSE);
        return true;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now());
      if (left.count() <= 0) return false;
      const DWORD limit = static_cast<DWORD>(std::min<long long>(left.count(), INFINITE - 1));
      if (::WaitForSingleObject(event_, limit) == WAIT_FAILED) return true;
    }
  }

  /// The outcome of a connect, once its event has come: 0 or a WSA error.
  int connect_error() const { return connect_error_; }

 private:
  SocketEvents(SOCKET fd, WSAEVENT event) : fd_(fd), event_(event) {}

  SOCKET fd_;
  WSAEVENT event_;
  long pending_ = 0;
  int connect_error_ = 0;
};

/// A connected socket and its events.
struct Connection {
  SOCKET fd = INVALID_SOCKET;
  std::unique_ptr<SocketEvents> events;
};

// ---------------------------------------------------------------------------
// Name resolution with a bound: the resolver sets no time limit of its own,
// so it runs in a thread of its own that may outlive the wait.

struct Resolution {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  int status = 0;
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
    std::lock_guard lock(mutex);
    status = result;
    list = found;
    done = true;
    done_signal.notify_all();
  }
};

/// True when `host` is an IPv4 or IPv6 address, which needs no lookup.
bool is_numeric_host(const std::string& host) {
  sockaddr_in6 any{};
  int length = sizeof any;
  std::string copy = host;
  return ::WSAStringToAddressA(copy.data(), AF_INET, nullptr, reinterpret_cast<sockaddr*>(&any),
                               &length) == 0 ||
         (length = sizeof any,
          ::WSAStringToAddressA(copy.data(), AF_INET6, nullptr, reinterpret_cast<sockaddr*>(&any),
                                &length) == 0);
}

HostResult<std::shared_ptr<Resolution>> resolve(const NetworkAddress& address, TimePoint until) {
  auto resolution = std::make_shared<Resolution>();
  const std::string port = std::to_string(address.port);
  if (is_numeric_host(address.host)) {
    resolution->run(address.host, port);  // an address: no lookup, no thread
  } else {
    try {
      std::thread([resolution, host = address.host, port] {
        resolution->run(host, port);
      }).detach();
    } catch (const std::system_error&) {
      resolution->run(address.host, port);  // no thread to spare: resolve here, unbounded
    }
  }
  std::unique_lock lock(resolution->mutex);
  if (!resolution->done_signal.wait_until(lock, until, [&] { return resolution->done; })) {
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
  const BOOL on = TRUE;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

/// Connects to the first address that answers, each tried within the bound.
HostResult<Connection> connect_to_any(const addrinfo* list, TimePoint until) {
  HostError first_error = errc::host_unreachable;
  bool have_error = false;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    Connection connection;
    connection.fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (connection.fd == INVALID_SOCKET) {
      if (!have_error) first_error = socket_error();
      have_error = true;
      continue;
    }
    set_socket_flags(connection.fd);
    auto watched = SocketEvents::watch(connection.fd);
    HostError error = watched.error;
    if (error == no_host_error) {
      connection.events = std::move(watched.value);
      const int result = ::connect(connection.fd, a->ai_addr, static_cast<int>(a->ai_addrlen));
      if (result != 0 && would_block()) {
        if (!connection.events->wait(SocketEvents::connected, until)) {
          error = errc::timed_out;
        } else if (connection.events->connect_error() != 0) {
          error = host_error_from_winsock(connection.events->connect_error());
        }
      } else if (result != 0) {
        error = socket_error();
      }
    }
    if (error == no_host_error) return {std::move(connection)};
    ::closesocket(connection.fd);
    if (!have_error) first_error = error;
    have_error = true;
    if (SteadyClock::now() >= until) break;
  }
  return {{}, reach_error(first_error)};
}

// ---------------------------------------------------------------------------
// The loop around the session: the session says what to send and until
// when to wait; this side moves the bytes and tells it the time.

class WinsockRfc2217Device final : public SerialDevice {
 public:
  WinsockRfc2217Device(Connection connection, const LineSettings& settings, TimePoint open_until)
      : fd_(connection.fd),
        events_(std::move(connection.events)),
        session_(settings, now_ns(),
                 std::chrono::duration_cast<std::chrono::nanoseconds>(open_until.time_since_epoch())
                     .count()) {}
  ~WinsockRfc2217Device() override { close(); }
  WinsockRfc2217Device(const WinsockRfc2217Device&) = delete;
  WinsockRfc2217Device& operator=(const WinsockRfc2217Device&) = delete;

  /// Runs the open to its end: no_host_error once the port is open.
  HostError negotiate() {
    run_until([&] { return !session_.opening(); });
    return session_.failure();
  }

  HostError send_byte(std::uint8_t value) override {
    if (fd_ == INVALID_SOCKET) return errc::bad_file_descriptor;
    read_arrived();
    if (session_.lost() != no_host_error) return session_.lost();
    // The byte goes out with whatever replies the server's bytes needed, in
    // one send().
    session_.send_data(value);
    return flush();
  }

  bool cts_asserted() override {
    if (fd_ == INVALID_SOCKET) return false;
    read_arrived();
    session_.ask_modem_state(now_ns());
    run_until([&] { return !session_.awaiting_modem_state(); });
    return session_.lost() == no_host_error && session_.cts_asserted();
  }

  bool cts_asserted_awaiting_release(std::chrono::milliseconds bound) override {
    if (fd_ == INVALID_SOCKET) return false;
    read_arrived();
    session_.await_cts_release(now_ns(),
                               std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count());
    run_until([&] { return !session_.awaiting_cts_release(); });
    return session_.lost() == no_host_error && session_.cts_asserted();
  }

  HostError link_failure() const override { return session_.lost(); }

  HostResult<ModemLines> modem_lines() override {
    if (fd_ == INVALID_SOCKET) return {{}, errc::bad_file_descriptor};
    const bool cts = cts_asserted();  // asks the server for the state now
    if (session_.lost() != no_host_error) return {{}, session_.lost()};
    const std::optional<std::uint8_t> state = session_.modem_state();
    if (!state) return {{}, errc::timed_out};
    using namespace com_port::modem;
    return {{cts, (*state & data_set_ready) != 0, (*state & carrier_detect) != 0,
             (*state & ring_indicator) != 0}};
  }

  void close() override {
    if (fd_ == INVALID_SOCKET) return;
    if (session_.lost() == no_host_error) {
      // Winsock cannot tell what the server has not acknowledged; the bytes
      // are ahead of DTR off in the same stream, so a pause is enough.
      std::this_thread::sleep_for(close_pause);
      read_arrived();
      session_.start_close(now_ns());
      run_until([&] { return !session_.closing(); });
      if (session_.lost() == no_host_error) {
        // Say goodbye with FIN and read to the server's end: closing with
        // unread bytes would reset the connection instead.
        ::shutdown(fd_, SD_SEND);
        const TimePoint linger = SteadyClock::now() + linger_bound;
        char buffer[read_chunk];
        while (SteadyClock::now() < linger && events_->wait(SocketEvents::readable, linger)) {
          const int got = ::recv(fd_, buffer, sizeof buffer, 0);
          if (got == 0 || (got < 0 && !would_block())) break;
        }
      }
    }
    abandon();
  }

  /// Closes the connection without a word to the server.
  void abandon() {
    if (fd_ != INVALID_SOCKET) ::closesocket(fd_);
    fd_ = INVALID_SOCKET;
  }

 private:
  /// Sends what the session has to say, waiting, bounded, while the server
  /// takes nothing.
  HostError flush() {
    const TimePoint until = SteadyClock::now() + send_bound;
    while (!session_.output().empty()) {
      const auto out = session_.output();
      const int put =
          ::send(fd_, reinterpret_cast<const char*>(out.data()), static_cast<int>(out.size()), 0);
      if (put > 0) {
        session_.output_sent(static_cast<std::size_t>(put));
      } else if (put < 0 && would_block()) {
        if (!events_->wait(SocketEvents::writable, until)) return errc::timed_out;
      } else {
        session_.connection_lost(lost_error(put < 0 ? socket_error() : errc::connection_reset));
      }
    }
    return session_.lost();
  }

  /// Reads what has arrived, a bounded amount at a time, without waiting.
  void read_arrived() {
    std::uint8_t buffer[read_chunk];
    for (int reads = 0; reads < reads_per_pump && session_.lost() == no_host_error; ++reads) {
      const int got = ::recv(fd_, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
      if (got > 0) {
        session_.receive(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)),
                         now_ns());
      } else if (got == 0) {
        session_.connection_lost(errc::connection_reset);  // the server closed the connection
      } else {
        if (!would_block()) session_.connection_lost(lost_error(socket_error()));
        return;
      }
    }
  }

  /// Moves bytes both ways until `done()` holds or the connection is lost.
  /// The session's deadlines end every wait, whatever the server sends.
  template <typename Done>
  void run_until(Done done) {
    for (;;) {
      flush();
      if (done() || session_.lost() != no_host_error) return;
      const auto deadline = session_.deadline();
      if (!deadline) return;  // nothing is waited for
      if (events_->wait(SocketEvents::readable, time_point_of(*deadline))) read_arrived();
      session_.advance(now_ns());
    }
  }

  SOCKET fd_;
  std::unique_ptr<SocketEvents> events_;
  ComPortClientSession session_;
};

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

  const TimePoint until = SteadyClock::now() + open_bound;
  const auto resolved = resolve(*parsed, until);
  if (!resolved.ok()) return {nullptr, resolved.error};
  auto connected = connect_to_any(resolved.value->list, until);
  if (!connected.ok()) return {nullptr, connected.error};

  auto device = std::make_unique<WinsockRfc2217Device>(std::move(connected.value), settings, until);
  if (const HostError e = device->negotiate(); e != no_host_error) {
    device->abandon();
    return {nullptr, reach_error(e)};
  }
  return {std::move(device)};
}

}  // namespace chprg

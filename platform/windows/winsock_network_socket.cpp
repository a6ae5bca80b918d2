#include "platform/windows/winsock_network_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/bounded_call.h"
#include "platform/windows/windows_host_error.h"

#ifndef TCP_MAXRT
#define TCP_MAXRT 5
#endif

namespace chprg {
namespace {

using std::errc;

// How long sent data may stay unacknowledged before the host breaks the
// connection, in the whole seconds TCP_MAXRT takes.
constexpr DWORD unacknowledged_limit_s = 2;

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
  /// that took it, or the deadline has passed; false when that passed. The
  /// events are taken, but for the close, which stays.
  bool wait(long wanted, const Deadline& deadline) {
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
      const int left = deadline.remaining_ms();
      if (left <= 0) return false;
      const DWORD limit = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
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

class WinsockNetworkSocket final : public NetworkSocket {
 public:
  WinsockNetworkSocket(SOCKET fd, std::unique_ptr<SocketEvents> events)
      : fd_(fd), events_(std::move(events)) {}
  ~WinsockNetworkSocket() override {
    events_.reset();
    ::closesocket(fd_);
  }
  WinsockNetworkSocket(const WinsockNetworkSocket&) = delete;
  WinsockNetworkSocket& operator=(const WinsockNetworkSocket&) = delete;

  HostResult<std::size_t> send(std::span<const std::uint8_t> bytes) override {
    const int put =
        ::send(fd_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
    if (put >= 0) return {static_cast<std::size_t>(put)};
    if (would_block()) return {0};
    return {0, socket_error()};
  }

  HostResult<std::size_t> receive(std::span<std::uint8_t> buffer) override {
    const int got =
        ::recv(fd_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
    if (got >= 0) return {static_cast<std::size_t>(got)};
    if (would_block()) return {0, errc::operation_would_block};
    return {0, socket_error()};
  }

  bool wait(Ready what, const Deadline& deadline) override {
    return events_->wait(what == Ready::readable ? SocketEvents::readable : SocketEvents::writable,
                         deadline);
  }

  std::optional<std::size_t> unacknowledged() override { return std::nullopt; }

  void shutdown_send() override { ::shutdown(fd_, SD_SEND); }

 private:
  SOCKET fd_;
  std::unique_ptr<SocketEvents> events_;
};

struct AddressList {
  int status = 0;
  std::unique_ptr<addrinfo, void(WSAAPI*)(addrinfo*)> list{nullptr, ::freeaddrinfo};
};

AddressList look_up(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  AddressList result;
  result.status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  result.list.reset(found);
  return result;
}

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

void set_socket_options(SOCKET fd) {
  ::SetHandleInformation(reinterpret_cast<HANDLE>(fd), HANDLE_FLAG_INHERIT, 0);
  const BOOL on = TRUE;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  const DWORD limit = unacknowledged_limit_s;
  ::setsockopt(fd, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char*>(&limit), sizeof limit);
}

/// Connects to the first address that answers, each tried within the bound.
HostResult<std::unique_ptr<NetworkSocket>> connect_to_any(const addrinfo* list,
                                                          const Deadline& deadline) {
  HostError first_error = errc::host_unreachable;
  bool have_error = false;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    const SOCKET fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd == INVALID_SOCKET) {
      if (!have_error) first_error = socket_error();
      have_error = true;
      continue;
    }
    set_socket_options(fd);
    auto watched = SocketEvents::watch(fd);
    HostError error = watched.error;
    if (error == no_host_error) {
      const int result = ::connect(fd, a->ai_addr, static_cast<int>(a->ai_addrlen));
      if (result != 0 && would_block()) {
        if (!watched.value->wait(SocketEvents::connected, deadline)) {
          error = errc::timed_out;
        } else if (watched.value->connect_error() != 0) {
          error = host_error_from_winsock(watched.value->connect_error());
        }
      } else if (result != 0) {
        error = socket_error();
      }
    }
    if (error == no_host_error) {
      return {std::make_unique<WinsockNetworkSocket>(fd, std::move(watched.value))};
    }
    watched.value.reset();
    ::closesocket(fd);
    if (!have_error) first_error = error;
    have_error = true;
    if (deadline.expired()) break;
  }
  return {nullptr, first_error};
}

}  // namespace

HostResult<std::unique_ptr<NetworkSocket>> WinsockNetworkConnector::connect(
    std::string_view host, std::uint16_t port, const Deadline& deadline) {
  // Winsock, once for the process; it stays up until the process ends.
  static const bool winsock_up = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!winsock_up) return {nullptr, errc::network_down};

  const std::string name(host);
  const std::string service = std::to_string(port);
  // An address needs no lookup, and so no thread.
  const std::optional<AddressList> found =
      is_numeric_host(name)
          ? std::optional<AddressList>(look_up(name, service))
          : call_bounded<AddressList>([name, service] { return look_up(name, service); }, deadline);
  if (!found) return {nullptr, errc::timed_out};
  switch (found->status) {
    case 0:
      break;
    case EAI_MEMORY:
      return {nullptr, errc::not_enough_memory};
    default:  // no such name, no address of a usable family, the resolver failing
      return {nullptr, errc::no_such_device_or_address};
  }
  return connect_to_any(found->list.get(), deadline);
}

}  // namespace chprg

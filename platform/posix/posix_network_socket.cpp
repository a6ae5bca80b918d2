#include "platform/posix/posix_network_socket.h"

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

#include <cerrno>
#include <string>
#include <utility>

#include "platform/bounded_call.h"
#include "platform/posix/errno_host_error.h"
#include "platform/posix/retry_after_signal.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/transmit_stamps.h"

namespace chprg {
namespace {

using std::errc;

#if defined(MSG_NOSIGNAL)
constexpr int send_flags = MSG_NOSIGNAL;
#else
constexpr int send_flags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

// How long sent data may stay unacknowledged before the host breaks the
// connection.
constexpr unsigned unacknowledged_limit_ms = 2000;

/// Waits for `events` on `fd` until the deadline; false when it passed.
bool wait_for_descriptor(int fd, short events, const Deadline& deadline) {
  pollfd p{fd, events, 0};
  const int n = retry_after_signal(-1, [&] { return ::poll(&p, 1, deadline.remaining_ms()); });
  return n != 0;  // an error is left for the next call to report
}

class PosixNetworkSocket final : public NetworkSocket {
 public:
  explicit PosixNetworkSocket(int fd) : fd_(fd) { stamps_.enable(fd_); }
  ~PosixNetworkSocket() override { system_calls.close(fd_); }
  PosixNetworkSocket(const PosixNetworkSocket&) = delete;
  PosixNetworkSocket& operator=(const PosixNetworkSocket&) = delete;

  HostResult<std::size_t> send(std::span<const std::uint8_t> bytes) override {
    if (rehearsal_error_ != no_host_error) return rehearsal_failure();
    stamps_.before_send();
    const ssize_t put = retry_after_signal(-1, ::send, fd_, bytes.data(), bytes.size(), send_flags);
    stamps_.after_send(put > 0 ? static_cast<std::size_t>(put) : 0);
    if (put >= 0) return {static_cast<std::size_t>(put)};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {0};
    return {0, errno_host_error()};
  }

  void rehearse_send() override {
    if (!stamps_.enabled() || rehearsal_error_ != no_host_error) return;
    // An empty send runs the host's send path short of making a packet. On a
    // broken connection it takes the connection's error from the socket, so
    // the error is kept for the call that would have had it.
    const std::uint8_t nothing = 0;
    if (::send(fd_, &nothing, 0, send_flags) < 0 && errno != EAGAIN && errno != EWOULDBLOCK &&
        errno != EINTR) {
      rehearsal_error_ = errno_host_error();
    }
  }

  HostResult<std::size_t> receive(std::span<std::uint8_t> buffer) override {
    if (rehearsal_error_ != no_host_error) return rehearsal_failure();
    // Asked first, so that a send with nothing to read makes no read.
    pollfd p{fd_, POLLIN, 0};
    if (retry_after_signal(-1, ::poll, &p, nfds_t{1}, 0) <= 0) {
      return {0, errc::operation_would_block};
    }
    if ((p.revents & (POLLIN | POLLHUP)) == 0 && stamps_.enabled()) {
      // A stamp that came after its send waits on the error queue, and poll()
      // shows it as an error; once it is dropped, only a real one shows.
      stamps_.discard_waiting();
      if (retry_after_signal(-1, ::poll, &p, nfds_t{1}, 0) <= 0) {
        return {0, errc::operation_would_block};
      }
    }
    const ssize_t got = retry_after_signal(-1, ::recv, fd_, static_cast<void*>(buffer.data()),
                                           buffer.size(), MSG_DONTWAIT);
    if (got >= 0) return {static_cast<std::size_t>(got)};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, errc::operation_would_block};
    return {0, errno_host_error()};
  }

  std::optional<Departure> last_departure() const override { return stamps_.last_departure(); }

  bool wait(Ready what, const Deadline& deadline) override {
    stamps_.discard_waiting();  // else a waiting stamp would end the wait at once
    return wait_for_descriptor(fd_, what == Ready::readable ? POLLIN : POLLOUT, deadline);
  }

  std::optional<std::size_t> unacknowledged() override {
    int queued = 0;
#if defined(SIOCOUTQ)
    if (::ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued >= 0) {
      return static_cast<std::size_t>(queued);
    }
#elif defined(SO_NWRITE)
    socklen_t length = sizeof queued;
    if (::getsockopt(fd_, SOL_SOCKET, SO_NWRITE, &queued, &length) == 0 && queued >= 0) {
      return static_cast<std::size_t>(queued);
    }
#endif
    static_cast<void>(queued);
    return std::nullopt;
  }

  void shutdown_send() override {
    ::shutdown(fd_, SHUT_WR);
  }

 private:
  /// The error a rehearsal met, told once.
  HostResult<std::size_t> rehearsal_failure() {
    return {0, std::exchange(rehearsal_error_, no_host_error)};
  }

  int fd_;
  TransmitStamps stamps_;
  HostError rehearsal_error_ = no_host_error;
};

struct AddressList {
  int status = 0;
  int system_error = 0;
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> list{nullptr, ::freeaddrinfo};
};

AddressList look_up(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  AddressList result;
  result.status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  result.system_error = errno;
  result.list.reset(found);
  return result;
}

void set_socket_options(int fd) {
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#if defined(SO_NOSIGPIPE)
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
#if defined(TCP_USER_TIMEOUT)
  const unsigned limit = unacknowledged_limit_ms;
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &limit, sizeof limit);
#elif defined(TCP_RXT_CONNDROPTIME)
  // macOS: retransmissions give up after as long, in whole seconds.
  const int seconds = static_cast<int>(unacknowledged_limit_ms / 1000);
  ::setsockopt(fd, IPPROTO_TCP, TCP_RXT_CONNDROPTIME, &seconds, sizeof seconds);
#endif
}

/// Connects to the first address that answers, each tried within the bound.
HostResult<int> connect_to_any(const addrinfo* list, const Deadline& deadline) {
  HostError first_error = errc::host_unreachable;
  bool have_error = false;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) {
      if (!have_error) first_error = errno_host_error();
      have_error = true;
      continue;
    }
    set_socket_options(fd);
    const int result = ::connect(fd, a->ai_addr, a->ai_addrlen);
    HostError error = no_host_error;
    // A connect interrupted by a signal goes on by itself, as one in
    // progress does: it is waited for, never started again.
    if (result != 0 && (errno == EINPROGRESS || errno == EINTR)) {
      if (!wait_for_descriptor(fd, POLLOUT, deadline)) {
        error = errc::timed_out;
      } else {
        int pending = 0;
        socklen_t length = sizeof pending;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) pending = errno;
        if (pending != 0) error = host_error_from_errno(pending);
      }
    } else if (result != 0) {
      error = errno_host_error();
    }
    if (error == no_host_error) return {fd};
    system_calls.close(fd);
    if (!have_error) first_error = error;
    have_error = true;
    if (deadline.expired()) break;
  }
  return {-1, first_error};
}

}  // namespace

HostResult<std::unique_ptr<NetworkSocket>> PosixNetworkConnector::connect(
    std::string_view host, std::uint16_t port, const Deadline& deadline) {
  const auto found = call_bounded<AddressList>(
      [host = std::string(host), port = std::to_string(port)] { return look_up(host, port); },
      deadline);
  if (!found) return {nullptr, errc::timed_out};
  switch (found->status) {
    case 0:
      break;
    case EAI_MEMORY:
      return {nullptr, errc::not_enough_memory};
    case EAI_SYSTEM:
      return {nullptr, host_error_from_errno(found->system_error)};
    default:  // no such name, no address of a usable family, the resolver failing
      return {nullptr, errc::no_such_device_or_address};
  }
  const HostResult<int> connected = connect_to_any(found->list.get(), deadline);
  if (!connected.ok()) return {nullptr, connected.error};
  return {std::make_unique<PosixNetworkSocket>(connected.value)};
}

}  // namespace chprg

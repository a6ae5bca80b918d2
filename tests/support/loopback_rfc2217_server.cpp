#include "tests/support/loopback_rfc2217_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace chprg::testing {

using SteadyClock = std::chrono::steady_clock;

LoopbackRfc2217Server::LoopbackRfc2217Server(LoopbackServerScript script, bool ipv6)
    : script_(script), protocol_(script.protocol) {
  listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  sockaddr_storage address{};
  socklen_t length = 0;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *a;
  }
  bound_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
           ::listen(listener_, 1) == 0;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  const auto port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                               : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  address_ = (ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port);
  if (bound_) thread_ = std::thread([this] { serve(); });
}

LoopbackRfc2217Server::~LoopbackRfc2217Server() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

LoopbackServerRecord LoopbackRfc2217Server::finish() {
  if (thread_.joinable()) thread_.join();
  return record_;
}

void LoopbackRfc2217Server::send(const Bytes& bytes) {
  if (!bytes.empty() && !sending_closed_) ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void LoopbackRfc2217Server::serve() {
  pollfd p{listener_, POLLIN, 0};
  while (!stop_ && ::poll(&p, 1, 20) == 0) {
  }
  if (stop_) return;
  fd_ = ::accept(listener_, nullptr, nullptr);
  if (fd_ < 0) return;
  record_.accepted_at = SteadyClock::now();
  send(protocol_.greeting());
  std::uint8_t buffer[4096];
  const Bytes stream(64 * 1024, 0x41);
  std::optional<SteadyClock::time_point> release_at;
  while (!stop_) {
    if (script_.stream && !sending_closed_)
      ::send(fd_, stream.data(), stream.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (release_at && SteadyClock::now() >= *release_at) {
      release_at.reset();
      wanted_cts_ = false;
    }
    send(protocol_.set_cts(wanted_cts_));
    pollfd c{fd_, POLLIN, 0};
    if (::poll(&c, 1, script_.stream ? 0 : 1) <= 0) continue;
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
      record_.saw_end = got == 0;
      break;
    }
    const int requests = protocol_.record().modem_requests;
    const Bytes answers =
        protocol_.receive(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)));
    const std::size_t data = protocol_.record().data.size();
    if (data > 0 && !record_.first_data_at) record_.first_data_at = SteadyClock::now();
    if (data >= 2 && script_.release_cts_after_wake_up && !release_at && record_.first_data_at) {
      release_at = SteadyClock::now() + *script_.release_cts_after_wake_up;
      script_.release_cts_after_wake_up.reset();
    }
    if (script_.drop_at_modem_request &&
        protocol_.record().modem_requests >= *script_.drop_at_modem_request &&
        requests < *script_.drop_at_modem_request) {
      break;
    }
    send(answers);
    if (data >= script_.drop_after_data) break;
    if (data >= script_.half_close_after_data && !sending_closed_) {
      ::shutdown(fd_, SHUT_WR);
      sending_closed_ = true;
    }
  }
  ::close(fd_);
  static_cast<ComPortServerRecord&>(record_) = protocol_.record();
}

}  // namespace chprg::testing

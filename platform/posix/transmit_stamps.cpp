#include "platform/posix/transmit_stamps.h"

#include <sys/socket.h>
#include <time.h>
#if defined(__linux__)
#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <netinet/in.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/processor_wait.h"
#include "platform/posix/retry_after_signal.h"
#include "platform/posix/wall_clock_offset.h"

namespace chprg {

#if defined(__linux__) && defined(SO_TIMESTAMPING) && defined(SCM_TIMESTAMPING)

namespace {

constexpr std::int64_t ns_per_s = 1'000'000'000;

// The wall clock may be slewed by a few hundred parts per million; anything
// more between the send and its stamp is a step, and the stamp is dropped.
constexpr std::int64_t wall_step_ns = 10'000;
// Stamps of earlier sends read past, at most, before the one of the latest
// send: the queue holds one per send, and a send's stamp comes in order.
constexpr int stale_stamps_read = 8;

std::int64_t read_ns(clockid_t id) {
  timespec t{};
  ::clock_gettime(id, &t);
  return static_cast<std::int64_t>(t.tv_sec) * ns_per_s + t.tv_nsec;
}

}  // namespace

bool TransmitStamps::enable(int fd) {
  // OPT_ID numbers each stamp by the stream's byte count of the send's last
  // byte; OPT_TSONLY leaves the sent bytes out of the error queue.
  const unsigned flags = SOF_TIMESTAMPING_TX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE |
                         SOF_TIMESTAMPING_OPT_ID | SOF_TIMESTAMPING_OPT_TSONLY;
  if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &flags, sizeof flags) != 0) return false;
  fd_ = fd;
  bytes_sent_ = 0;
  departure_.reset();
  return true;
}

bool TransmitStamps::read_one(std::uint32_t& key, std::int64_t& wall_ns) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(scm_timestamping)) +
                                CMSG_SPACE(sizeof(sock_extended_err) + sizeof(sockaddr_in6))];
  for (;;) {
    msghdr message{};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = retry_after_signal(
        -1, [&] { return ::recvmsg(fd_, &message, MSG_ERRQUEUE | MSG_DONTWAIT); });
    if (got < 0) return false;  // nothing waits (EAGAIN), or the socket is gone
    std::optional<std::int64_t> stamp;
    std::optional<std::uint32_t> count;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPING) {
        scm_timestamping stamps{};
        std::memcpy(&stamps, CMSG_DATA(c), sizeof stamps);
        stamp = static_cast<std::int64_t>(stamps.ts[0].tv_sec) * ns_per_s + stamps.ts[0].tv_nsec;
      } else if ((c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
                 (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
        sock_extended_err error{};
        std::memcpy(&error, CMSG_DATA(c), sizeof error);
        if (error.ee_errno == ENOMSG && error.ee_origin == SO_EE_ORIGIN_TIMESTAMPING &&
            error.ee_info == SCM_TSTAMP_SND) {
          count = error.ee_data;
        }
      }
    }
    // Anything else on the queue (a report of another kind) is passed over.
    if (stamp && count && *stamp != 0) {
      key = *count;
      wall_ns = *stamp;
      return true;
    }
  }
}

void TransmitStamps::before_send() {
  if (fd_ < 0) return;
  waited_before_ns_ = take_thread_processor_wait_ns();
  wall_offset_ns_ = wall_clock_offset_ns();
  send_start_ns_ = read_ns(CLOCK_MONOTONIC);
}

void TransmitStamps::after_send(std::size_t count) {
  if (fd_ < 0 || count == 0) return;
  const std::int64_t returned = read_ns(CLOCK_MONOTONIC);
  bytes_sent_ += static_cast<std::uint32_t>(count);  // the count wraps, as the host's does
  departure_.reset();
  std::optional<std::int64_t> waited;
  if (const std::optional<std::int64_t> waited_after = thread_processor_wait_ns();
      waited_after && waited_before_ns_) {
    waited = *waited_after - *waited_before_ns_;
  }
  const std::uint32_t wanted = bytes_sent_ - 1;
  std::uint32_t key = 0;
  std::int64_t wall = 0;
  for (int i = 0; i <= stale_stamps_read && read_one(key, wall); ++i) {
    if (key != wanted) continue;
    const std::int64_t offset = wall_clock_offset_ns();
    if (offset - wall_offset_ns_ > wall_step_ns || wall_offset_ns_ - offset > wall_step_ns) return;
    const std::int64_t left = wall - offset;
    // The mapping is good to a fraction of a microsecond; a stamp outside
    // the send by more is not this send's.
    if (left < send_start_ns_ - wall_step_ns || left > returned + wall_step_ns) return;
    const std::int64_t stamp = std::clamp(left, send_start_ns_, returned);
    departure_ = Departure{stamp, hold_.departure(stamp, returned, waited)};
    return;
  }
}

void TransmitStamps::discard_waiting() {
  if (fd_ < 0) return;
  std::uint32_t key = 0;
  std::int64_t wall = 0;
  while (read_one(key, wall)) {
  }
}

#else

// No transmit stamps on this host: every departure is unknown.
bool TransmitStamps::enable(int) {
  return false;
}
bool TransmitStamps::read_one(std::uint32_t&, std::int64_t&) {
  return false;
}
void TransmitStamps::before_send() {}
void TransmitStamps::after_send(std::size_t) {}
void TransmitStamps::discard_waiting() {}

#endif

}  // namespace chprg

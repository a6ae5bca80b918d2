#include "platform/posix/transmit_stamps.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace chprg {
namespace {

std::int64_t monotonic_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// A connected loopback pair over IPv4 or IPv6: `client` sends, `server`
// takes. `ok` is false where the host has no such loopback.
struct LoopbackPair {
  explicit LoopbackPair(int family = AF_INET) {
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_loopback;
      length = sizeof v6;
    } else {
      auto& v4 = reinterpret_cast<sockaddr_in&>(address);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof v4;
    }
    const auto where = reinterpret_cast<sockaddr*>(&address);
    const int listener = ::socket(family, SOCK_STREAM, 0);
    if (listener < 0 || ::bind(listener, where, length) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, where, &length) != 0) {
      if (listener >= 0) ::close(listener);
      return;
    }
    client = ::socket(family, SOCK_STREAM, 0);
    ok = ::connect(client, where, length) == 0;
    server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~LoopbackPair() {
    ::close(client);
    ::close(server);
  }
  LoopbackPair(const LoopbackPair&) = delete;
  LoopbackPair& operator=(const LoopbackPair&) = delete;

  bool ok = false;
  int client = -1;
  int server = -1;
};

// Sends back to back may go out together, later, with one stamp; the
// programs' sends are a byte gap apart, each leaving at once.
void pause_between_sends(const LoopbackPair& pair) {
  ::usleep(300);
  char taken[256];
  while (::recv(pair.server, taken, sizeof taken, MSG_DONTWAIT) > 0) {
  }
}

bool error_reported(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLERR) != 0;
}

#if defined(__linux__)

void each_send_is_stamped_within_it(const LoopbackPair& pair) {
  TransmitStamps stamps;
  ASSERT_TRUE(stamps.enable(pair.client));
  // Sends of one byte, of a doubled 0xFF (the count moves by two) and of a
  // reply with the byte after it, each stamped by the count of its last byte.
  const std::vector<std::vector<std::uint8_t>> sends = {
      {0x55}, {0xFF, 0xFF}, {0x55}, {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0xFF, 0xF0, 0x41}, {0x00}};
  for (int round = 0; round < 20; ++round) {
    for (const auto& bytes : sends) {
      pause_between_sends(pair);
      const std::int64_t before = monotonic_ns();
      stamps.before_send();
      const ssize_t put = ::send(pair.client, bytes.data(), bytes.size(), 0);
      ASSERT_EQ(put, static_cast<ssize_t>(bytes.size()));
      stamps.after_send(static_cast<std::size_t>(put));
      const std::int64_t after = monotonic_ns();
      ASSERT_TRUE(stamps.last_departure().has_value()) << "round " << round;
      const Departure departure = *stamps.last_departure();
      EXPECT_GE(departure.stamped_ns, before);
      EXPECT_LE(departure.stamped_ns, departure.left_ns);
      EXPECT_LE(departure.left_ns, after);
      EXPECT_FALSE(error_reported(pair.client));  // the stamp was taken off the queue
    }
  }
}

TEST(TransmitStamps, EachSendsLastByteIsStampedWithinTheSendOnTheMonotonicClock) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    LoopbackPair pair(family);
    if (!pair.ok && family == AF_INET6) continue;  // no IPv6 loopback here
    ASSERT_TRUE(pair.ok);
    each_send_is_stamped_within_it(pair);
  }
}

TEST(TransmitStamps, AStampLeftWaitingIsDiscardedAndNeverTakenForALaterSend) {
  LoopbackPair pair;
  TransmitStamps stamps;
  ASSERT_TRUE(stamps.enable(pair.client));
  const auto send_one = [&](std::uint8_t byte) {
    pause_between_sends(pair);
    stamps.before_send();
    ASSERT_EQ(::send(pair.client, &byte, 1, 0), 1);
  };
  send_one(0x55);
  stamps.after_send(1);
  ASSERT_TRUE(stamps.last_departure().has_value());

  // A stamp that waits on the queue makes poll() report an error at once;
  // a wait drops it first. Its send, taken after that, has no stamp.
  send_one(0x55);
  ASSERT_TRUE(error_reported(pair.client));
  stamps.discard_waiting();
  EXPECT_FALSE(error_reported(pair.client));
  stamps.after_send(1);
  EXPECT_FALSE(stamps.last_departure().has_value());

  // The next send is known by the stream's count, and finds its own.
  const std::int64_t before = monotonic_ns();
  send_one(0x41);
  stamps.after_send(1);
  ASSERT_TRUE(stamps.last_departure().has_value());
  EXPECT_GE(stamps.last_departure()->stamped_ns, before);
  EXPECT_FALSE(error_reported(pair.client));
}

#endif

TEST(TransmitStamps, WithoutStampsEveryDepartureIsUnknown) {
  // A descriptor that is no socket takes no stamps; nor does a socket
  // whose stamps were never asked for.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  TransmitStamps stamps;
  EXPECT_FALSE(stamps.enable(pipe_ends[1]));
  EXPECT_FALSE(stamps.enabled());
  stamps.before_send();
  ASSERT_EQ(::write(pipe_ends[1], "x", 1), 1);
  stamps.after_send(1);
  EXPECT_FALSE(stamps.last_departure().has_value());
  stamps.discard_waiting();
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

}  // namespace
}  // namespace chprg

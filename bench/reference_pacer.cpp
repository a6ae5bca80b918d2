// A plain pacer to hold the programs' pacing against: the same 512 bytes to
// a network serial port, timed the simplest exact way.
//
//   reference_pacer HOST:PORT IMAGE [FACTOR [busy]]
//
// Connects to the RFC 2217 server at HOST:PORT (TCP_NODELAY, the programs'
// Telnet and COM-PORT-OPTION open: 4800 baud 8N1, DTR on, RTS off), then
// sends the two wake-up bytes 0x55 and the 510 bytes of IMAGE (a YAESU.LOG)
// with 0xFF doubled, byte i due at the first send + i x the byte gap of
// FACTOR (10, 12 or 16; default 10) on the monotonic clock: an absolute sleep
// to 200 us before each deadline, then a spin to it, with the timer slack at
// 1 ns; with "busy", a spin over the whole gap, as the old program's busy
// wait. A late byte is not waited for after: the next one keeps its own
// deadline. Answers from the server are read and dropped between the bytes.
// Exit status 0 when every byte went out, 2 on bad arguments or a failure.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "platform/rfc2217/com_port_client_session.h"
#include "platform/rfc2217/network_address.h"

namespace {

constexpr std::int64_t ns_per_s = 1'000'000'000;
constexpr std::int64_t spin_ns = 200'000;

std::int64_t monotonic_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * ns_per_s + t.tv_nsec;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "reference_pacer: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

void wait_until(std::int64_t deadline_ns, bool busy) {
  const std::int64_t wake = deadline_ns - spin_ns;
  if (!busy && monotonic_ns() < wake) {
    const timespec target{static_cast<time_t>(wake / ns_per_s), static_cast<long>(wake % ns_per_s)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
    }
  }
  while (monotonic_ns() < deadline_ns) {
  }
}

int connect_to(const chprg::NetworkAddress& address) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string port = std::to_string(address.port);
  if (::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &list) != 0) fail("resolve");
  int fd = -1;
  for (const addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(list);
  if (fd < 0) fail("connect");
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// The connection and its Telnet session: what the session says goes out at
// once; what the server says is taken without waiting, or until the open is
// done.
class Connection {
 public:
  explicit Connection(int fd)
      : fd_(fd), session_(chprg::LineSettings{}, monotonic_ns(), monotonic_ns() + 2 * ns_per_s) {}

  void open() {
    flush();
    while (session_.opening()) {
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, 10);
      take_arrived();
      session_.advance(monotonic_ns());
      flush();
    }
    if (session_.open_state() != chprg::ComPortClientSession::OpenState::open) {
      errno = 0;
      fail("the server did not open the port");
    }
  }

  void send(std::uint8_t value) {
    session_.send_data(value);
    flush();
  }

  void take_arrived() {
    std::uint8_t buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) return;
      session_.receive(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)),
                       monotonic_ns());
    }
  }

  void close() {
    // The last byte's time on the line, then goodbye; the server's last
    // answers are read so that the close is no reset.
    ::usleep(20'000);
    take_arrived();
    ::shutdown(fd_, SHUT_WR);
    std::uint8_t buffer[4096];
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, 200) > 0 && ::recv(fd_, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd_);
  }

 private:
  void flush() {
    while (!session_.output().empty()) {
      const auto out = session_.output();
      const ssize_t put = ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) fail("send");
      session_.output_sent(static_cast<std::size_t>(put));
    }
  }

  int fd_;
  chprg::ComPortClientSession session_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: reference_pacer HOST:PORT IMAGE [FACTOR [busy]]\n");
    return 2;
  }
  const auto address = chprg::parse_network_address(argv[1]);
  std::ifstream file(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(file), {}};
  const long factor = argc >= 4 ? std::atol(argv[3]) : 10;
  const bool busy = argc == 5 && std::strcmp(argv[4], "busy") == 0;
  if (!address || image.size() != 510 || (factor != 10 && factor != 12 && factor != 16) ||
      (argc == 5 && !busy)) {
    std::fprintf(stderr, "reference_pacer: an address, a 510-byte image and 10, 12 or 16\n");
    return 2;
  }
#if defined(__linux__)
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
  // 4 x 10 x factor steps of 128 / 1193182 s, rounded up as the programs do.
  const std::int64_t gap_ns = (40 * factor * 128 * ns_per_s + 1193181) / 1193182;

  std::vector<std::uint8_t> bytes = {0x55, 0x55};
  bytes.insert(bytes.end(), image.begin(), image.end());
  Connection connection(connect_to(*address));
  connection.open();
  const std::int64_t first = monotonic_ns();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    wait_until(first + static_cast<std::int64_t>(i) * gap_ns, busy);
    connection.send(bytes[i]);
    connection.take_arrived();
  }
  wait_until(first + static_cast<std::int64_t>(bytes.size()) * gap_ns, busy);
  connection.close();
  return 0;
}

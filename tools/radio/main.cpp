// chprg-radio: a radio in programming mode behind a network serial port.
//
//   chprg-radio [--mode ready|off|deaf] [--listen HOST:PORT] [--drop-after N]
//               [--min-gap-ms MS] [--nominal-gap-ms MS] [--cts-delay MS]
//               [--cts-answers live|polled] [--cts-switch MS] [--idle-timeout S]
//               [--save FILE] [--once]
//
// Serves RFC 2217 (Telnet COM-PORT-OPTION) on HOST:PORT, 127.0.0.1:7217
// unless told otherwise; port 0 takes a free port. The first line on
// standard output is "listening on HOST:PORT" with the port in use. One
// client is served at a time; a client that connects meanwhile is closed at
// once, as a busy serial port would be. After each session the report goes
// to standard output. --drop-after N closes the connection after N data
// bytes (the wake-up bytes count). --cts-delay MS reports each change of
// CTS MS milliseconds late, as a server that polls its modem lines; a
// client that asks for the modem state is answered at once, with the line as
// it is (--cts-answers live, the default, as ser2net) or with the state last
// reported (--cts-answers polled). --cts-switch MS turns CTS over every MS
// milliseconds, as a radio switched in and out of input mode. The gaps are
// timed by the kernel's receive stamps where it gives them (Linux), and the
// report measures them against --nominal-gap-ms. --save FILE writes the
// image bytes received in the session (510 when complete). --once ends after one
// session: exit status 0 when the session showed no fault, 1 when it did.
// Exit status 2: bad arguments, or the address cannot be listened on.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rfc2217/network_address.h"
#include "tools/argument_reader.h"
#include "tools/radio/radio_session.h"
#include "tools/standard_output.h"

#ifndef CHPRG_VERSION
#define CHPRG_VERSION "unknown"
#endif

#if !defined(MSG_NOSIGNAL)
#define MSG_NOSIGNAL 0  // SIGPIPE is ignored instead
#endif

namespace chprg {
namespace {

constexpr char default_listen[] = "127.0.0.1:7217";
constexpr std::size_t max_pending_output = 64 * 1024;
constexpr std::size_t read_chunk = 4096;

const char usage[] =
    "usage: chprg-radio [--mode ready|off|deaf] [--listen HOST:PORT] [--drop-after N]\n"
    "                   [--min-gap-ms MS] [--nominal-gap-ms MS] [--cts-delay MS]\n"
    "                   [--cts-answers live|polled]\n"
    "                   [--cts-switch MS] [--idle-timeout S] [--save FILE] [--once]\n"
    "  --mode          ready (default): CTS on until two 0x55 arrive, then off, 510 bytes;\n"
    "                  off: CTS never on; deaf: CTS stays on\n"
    "  --listen        address to serve RFC 2217 on (default 127.0.0.1:7217; port 0: any free)\n"
    "  --drop-after    close the connection after N data bytes\n"
    "  --min-gap-ms    shortest pause allowed before a byte (default 41.910, CHPRG1's gap - 1)\n"
    "  --nominal-gap-ms  the sender's byte gap, which the report measures the gaps\n"
    "                  against (default 42.910, CHPRG1's)\n"
    "  --cts-delay     report each change of CTS MS milliseconds late (default 0)\n"
    "  --cts-answers   a client that asks for CTS is told the line as it is (live, default)\n"
    "                  or the state last reported (polled)\n"
    "  --cts-switch    turn CTS over every MS milliseconds, as a radio switched in and out\n"
    "                  of input mode (default 0: never)\n"
    "  --idle-timeout  end a session after S seconds without a byte from the client (30)\n"
    "  --save          write the image bytes received to FILE\n"
    "  --once          serve one session; exit status 1 when it showed a fault\n"
    "  -h, --help      show this text\n"
    "  --version       show the version\n";

struct Arguments {
  RadioOptions radio;
  NetworkAddress listen;
  double idle_timeout_s = 30;
  std::optional<std::string> save;
  bool once = false;
};

std::int64_t now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

bool parse_number(std::string_view text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const std::string copy(text);
  out = std::strtod(copy.c_str(), &end);
  return end != nullptr && *end == '\0' && out >= 0 && out < 1e9;
}

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments a;
  a.listen = *parse_network_address(default_listen);
  ArgumentReader arguments(argc, argv);
  while (arguments.more()) {
    const std::string_view arg = arguments.next();
    if (arg == "--once") {
      a.once = true;
    } else if (arg == "--mode") {
      const auto v = arguments.value();
      const auto mode = v ? parse_radio_mode(*v) : std::nullopt;
      if (!mode) return std::nullopt;
      a.radio.mode = *mode;
    } else if (arg == "--listen") {
      const auto v = arguments.value();
      const auto address = v ? parse_network_address(*v) : std::nullopt;
      if (!address) return std::nullopt;
      a.listen = *address;
    } else if (arg == "--drop-after") {
      double n = 0;
      const auto v = arguments.value();
      if (!v || !parse_number(*v, n) || n < 1 || n != static_cast<double>(static_cast<long>(n))) {
        return std::nullopt;
      }
      a.radio.drop_after = static_cast<std::size_t>(n);
    } else if (arg == "--min-gap-ms") {
      const auto v = arguments.value();
      if (!v || !parse_number(*v, a.radio.min_gap_ms)) return std::nullopt;
    } else if (arg == "--nominal-gap-ms") {
      const auto v = arguments.value();
      if (!v || !parse_number(*v, a.radio.nominal_gap_ms)) return std::nullopt;
    } else if (arg == "--cts-delay") {
      const auto v = arguments.value();
      if (!v || !parse_number(*v, a.radio.cts_delay_ms)) return std::nullopt;
    } else if (arg == "--cts-switch") {
      const auto v = arguments.value();
      if (!v || !parse_number(*v, a.radio.cts_switch_ms)) return std::nullopt;
    } else if (arg == "--cts-answers") {
      const auto v = arguments.value();
      if (v == "live") {
        a.radio.cts_answers = ModemStateAnswers::live;
      } else if (v == "polled") {
        a.radio.cts_answers = ModemStateAnswers::polled;
      } else {
        return std::nullopt;
      }
    } else if (arg == "--idle-timeout") {
      const auto v = arguments.value();
      if (!v || !parse_number(*v, a.idle_timeout_s) || a.idle_timeout_s <= 0) return std::nullopt;
    } else if (arg == "--save") {
      const auto v = arguments.value();
      if (!v) return std::nullopt;
      a.save = std::string(*v);
    } else {
      return std::nullopt;
    }
  }
  return a;
}

std::string address_text(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST] = "?";
  char port[NI_MAXSERV] = "?";
  ::getnameinfo(address, length, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
  NetworkAddress a{host, static_cast<std::uint16_t>(std::atoi(port))};
  return format_network_address(a);
}

void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int listen_on(const NetworkAddress& address, std::string& shown) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string port = std::to_string(address.port);
  if (const int status = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &list)) {
    std::fprintf(stderr, "chprg-radio: %s: %s\n", address.host.c_str(), ::gai_strerror(status));
    return -1;
  }
  int fd = -1;
  int error = 0;
  for (const addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 8) != 0) {
      error = errno;
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(list);
  if (fd < 0) {
    std::fprintf(stderr, "chprg-radio: cannot listen on %s: %s\n",
                 format_network_address(address).c_str(), std::strerror(error));
    return -1;
  }
  set_nonblocking(fd);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  shown = address_text(reinterpret_cast<sockaddr*>(&bound), length);
  return fd;
}

/// Sends what it can without waiting; false when the connection broke.
bool send_some(int fd, std::vector<std::uint8_t>& pending) {
  while (!pending.empty()) {
    const ssize_t put = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
    if (put > 0) {
      pending.erase(pending.begin(), pending.begin() + put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      return false;
    }
  }
  return true;
}

#if defined(SCM_TIMESTAMPNS)
std::int64_t realtime_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

/// The wall clock less the monotonic one, from the closest of three
/// readings between two monotonic ones: a reading during which this process
/// was preempted would be off by as long as it was held, and so would every
/// gap timed by it. (The programs' own is in platform/posix, below the
/// tools.)
std::int64_t wall_clock_offset_ns() {
  std::int64_t best_span = INT64_MAX;
  std::int64_t offset = 0;
  for (int i = 0; i < 3; ++i) {
    const std::int64_t before = now_ns();
    const std::int64_t wall = realtime_ns();
    const std::int64_t after = now_ns();
    if (after - before < best_span) {
      best_span = after - before;
      offset = wall - (before + (after - before) / 2);
    }
  }
  return offset;
}
#endif

/// Asks the kernel to stamp each arrival, so that the pauses measured do not
/// depend on when this process gets to run.
void ask_for_arrival_times(int fd) {
#if defined(SO_TIMESTAMPNS)
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
#else
  (void)fd;
#endif
}

/// recv() that also tells when the bytes arrived, on the monotonic clock:
/// the kernel's stamp where there is one, else the time of the read.
ssize_t receive(int fd, std::uint8_t* buffer, std::size_t size, std::int64_t& arrived) {
  iovec part{buffer, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) + 64];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t got = ::recvmsg(fd, &message, 0);
  arrived = now_ns();
#if defined(SCM_TIMESTAMPNS)
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); got > 0 && c != nullptr;
       c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      // The kernel stamps arrivals on the wall clock (Linux; macOS has no
      // nanosecond stamps, and its reads keep the time of the read).
      const std::int64_t at =
          std::int64_t{stamp.tv_sec} * 1000000000 + stamp.tv_nsec - wall_clock_offset_ns();
      // A stamp from the future or from long ago means the wall clock was
      // set meanwhile: keep the time of the read.
      if (at <= arrived && arrived - at < 1000000000) arrived = at;
    }
  }
#endif
  return got;
}

/// Takes and closes a client that finds the port busy.
void turn_away(int listener) {
  const int fd = ::accept(listener, nullptr, nullptr);
  if (fd >= 0) ::close(fd);
}

/// One session on an accepted connection, to its end.
SessionReport serve(int fd, const std::string& peer, const Arguments& args, int listener) {
  RadioSession session(args.radio, peer);
  session.start();
  std::vector<std::uint8_t> pending;
  const auto idle_ns = static_cast<std::int64_t>(args.idle_timeout_s * 1e9);
  std::int64_t last_heard = now_ns();
  std::uint8_t buffer[read_chunk];
  for (;;) {
    session.advance(now_ns());
    auto& produced = session.output();
    pending.insert(pending.end(), produced.begin(), produced.end());
    produced.clear();
    if (!send_some(fd, pending)) return session.finish(SessionEnd::connection_error);
    if (pending.size() > max_pending_output) return session.finish(SessionEnd::client_stalled);
    if (session.wants_to_drop()) return session.finish(SessionEnd::dropped);

    pollfd polls[2] = {{fd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0},
                       {listener, POLLIN, 0}};
    const std::int64_t now = now_ns();
    const std::int64_t left_ms = (last_heard + idle_ns - now) / 1000000;
    if (left_ms <= 0) return session.finish(SessionEnd::idle);
    std::int64_t wait_ms = std::min<std::int64_t>(left_ms + 1, 60000);
    if (const auto due = session.next_deadline()) {
      // Rounded up, so that the wake-up finds the report due.
      wait_ms = std::clamp<std::int64_t>((*due - now + 999999) / 1000000, 0, wait_ms);
    }
    const int n = ::poll(polls, 2, static_cast<int>(wait_ms));
    if (n < 0 && errno != EINTR) return session.finish(SessionEnd::connection_error);
    if (n <= 0) continue;
    if (polls[1].revents & POLLIN) turn_away(listener);
    if (polls[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      std::int64_t arrived = 0;
      const ssize_t got = receive(fd, buffer, sizeof buffer, arrived);
      if (got == 0) return session.finish(SessionEnd::client_closed);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return session.finish(errno == ECONNRESET ? SessionEnd::client_closed
                                                  : SessionEnd::connection_error);
      }
      last_heard = arrived;
      session.receive(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)),
                      arrived);
    }
  }
}

void save_image(const std::string& path, const SessionReport& report) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(report.image.bytes.data()),
             static_cast<std::streamsize>(report.image_bytes));
  if (!file) std::fprintf(stderr, "chprg-radio: cannot write %s\n", path.c_str());
}

int run(const Arguments& args) {
  std::string shown;
  const int listener = listen_on(args.listen, shown);
  if (listener < 0) return 2;
  std::printf("listening on %s\n", shown.c_str());
  std::fflush(stdout);
  for (;;) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, -1) <= 0) continue;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
    if (fd < 0) continue;
    set_nonblocking(fd);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ask_for_arrival_times(fd);
    const SessionReport report =
        serve(fd, address_text(reinterpret_cast<sockaddr*>(&peer), length), args, listener);
    ::close(fd);
    std::fputs(format_report(report).c_str(), stdout);
    std::fflush(stdout);
    if (args.save) save_image(*args.save, report);
    if (args.once) {
      ::close(listener);
      return report.faults.empty() ? 0 : 1;
    }
  }
}

}  // namespace
}  // namespace chprg

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(chprg::usage, stdout);
      return chprg::with_output_checked("chprg-radio", 0);
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("chprg-radio " CHPRG_VERSION);
      return chprg::with_output_checked("chprg-radio", 0);
    }
  }
  const auto args = chprg::parse_arguments(argc, argv);
  if (!args) {
    std::fputs(chprg::usage, stderr);
    return 2;
  }
  return chprg::with_output_checked("chprg-radio", chprg::run(*args));
}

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

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/posix/deadline.h"
#include "platform/posix/errno_host_error.h"
#include "platform/posix/retry_after_signal.h"
#include "platform/posix/system_calls.h"
#include "platform/rfc2217/com_port_client_session.h"
#include "platform/rfc2217/com_port_option.h"
#include "platform/rfc2217/connection_errors.h"
#include "platform/rfc2217/network_address.h"

namespace chprg {
namespace {

using std::errc;
using namespace std::chrono_literals;

constexpr auto open_bound = 2s;
constexpr auto send_bound = 2s;
constexpr auto drain_bound = 500ms;
constexpr auto close_pause = 5ms;  // a little over two characters at 4800 baud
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

/// The session's clock: nanoseconds on the monotonic clock that Deadline uses.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

/// Waits for `events` on `fd` until the deadline; false when it passed.
bool wait_for_socket(int fd, short events, const Deadline& deadline) {
  pollfd p{fd, events, 0};
  const int n = retry_after_signal(-1, [&] { return ::poll(&p, 1, deadline.remaining_ms()); });
  return n != 0;  // an error is left for the next call to report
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

HostResult<std::shared_ptr<Resolution>> resolve(const NetworkAddress& address,
                                                const Deadline& deadline) {
  auto resolution = std::make_shared<Resolution>();
  const std::string port = std::to_string(address.port);
  try {
    std::thread([resolution, host = address.host, port] { resolution->run(host, port); }).detach();
  } catch (const std::system_error&) {
    resolution->run(address.host, port);  // no thread to spare: resolve here, unbounded
  }
  std::unique_lock lock(resolution->mutex);
  if (!resolution->done_signal.wait_for(lock, deadline.remaining(),
                                        [&] { return resolution->done; })) {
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
    set_descriptor_flags(fd);
    const int result = ::connect(fd, a->ai_addr, a->ai_addrlen);
    HostError error = no_host_error;
    // A connect interrupted by a signal goes on by itself, as one in
    // progress does: it is waited for, never started again.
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
      error = errno_host_error();
    }
    if (error == no_host_error) return {fd};
    system_calls.close(fd);
    if (!have_error) first_error = error;
    have_error = true;
    if (deadline.expired()) break;
  }
  return {-1, reach_error(first_error)};
}

// ---------------------------------------------------------------------------
// The poll loop around the session: the session says what to send and until
// when to wait; this side moves the bytes and tells it the time.

/// A deadline of the session as a Deadline to wait on.
Deadline deadline_at(std::int64_t ns) {
  return Deadline::start(std::chrono::nanoseconds(ns - now_ns()));
}

class Rfc2217SerialDevice final : public SerialDevice {
 public:
  Rfc2217SerialDevice(int fd, const LineSettings& settings, const Deadline& open_deadline)
      : fd_(fd),
        session_(settings, now_ns(),
                 now_ns() +
                     std::chrono::duration_cast<std::chrono::nanoseconds>(open_deadline.remaining())
                         .count()) {}
  ~Rfc2217SerialDevice() override { close(); }
  Rfc2217SerialDevice(const Rfc2217SerialDevice&) = delete;
  Rfc2217SerialDevice& operator=(const Rfc2217SerialDevice&) = delete;

  /// Runs the open to its end: no_host_error once the port is open.
  HostError negotiate() {
    run_until([&] { return !session_.opening(); });
    return session_.failure();
  }

  HostError send_byte(std::uint8_t value) override;
  bool cts_asserted() override;
  bool cts_asserted_awaiting_release(std::chrono::milliseconds bound) override;
  HostError link_failure() const override { return session_.lost(); }
  HostResult<ModemLines> modem_lines() override;
  void close() override;

  /// Closes the connection without a word to the server.
  void abandon() {
    if (fd_ >= 0) system_calls.close(fd_);
    fd_ = -1;
  }

 private:
  /// Sends what the session has to say, waiting, bounded, while the server
  /// takes nothing.
  HostError flush();
  /// Reads only what poll() says has arrived, a bounded amount at a time: a
  /// server that floods us is throttled by TCP, never buffered here.
  void read_arrived();
  /// Moves bytes both ways until `done()` holds or the connection is lost.
  /// The session's deadlines end every wait, whatever the server sends.
  template <typename Done>
  void run_until(Done done);
  void drain_output(const Deadline& deadline);

  int fd_;
  ComPortClientSession session_;
};

HostError Rfc2217SerialDevice::flush() {
  const Deadline deadline = Deadline::start(send_bound);
  while (!session_.output().empty()) {
    const auto out = session_.output();
    const ssize_t put = retry_after_signal(-1, ::send, fd_, out.data(), out.size(), send_flags);
    if (put > 0) {
      session_.output_sent(static_cast<std::size_t>(put));
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for_socket(fd_, POLLOUT, deadline)) return errc::timed_out;
    } else {
      session_.connection_lost(lost_error(put < 0 ? errno_host_error() : errc::connection_reset));
    }
  }
  return session_.lost();
}

void Rfc2217SerialDevice::read_arrived() {
  std::uint8_t buffer[read_chunk];
  for (int reads = 0; reads < reads_per_pump && session_.lost() == no_host_error; ++reads) {
    pollfd p{fd_, POLLIN, 0};
    if (retry_after_signal(-1, ::poll, &p, nfds_t{1}, 0) <= 0) return;
    const ssize_t got = retry_after_signal(-1, ::recv, fd_, static_cast<void*>(buffer),
                                           sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      session_.receive(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)),
                       now_ns());
    } else if (got == 0) {
      session_.connection_lost(errc::connection_reset);  // the server closed the connection
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      session_.connection_lost(lost_error(errno_host_error()));
    }
  }
}

template <typename Done>
void Rfc2217SerialDevice::run_until(Done done) {
  for (;;) {
    flush();
    if (done() || session_.lost() != no_host_error) return;
    const auto deadline = session_.deadline();
    if (!deadline) return;  // nothing is waited for
    if (wait_for_socket(fd_, POLLIN, deadline_at(*deadline))) read_arrived();
    session_.advance(now_ns());
  }
}

HostError Rfc2217SerialDevice::send_byte(std::uint8_t value) {
  if (fd_ < 0) return errc::bad_file_descriptor;
  read_arrived();
  if (session_.lost() != no_host_error) return session_.lost();
  // The byte goes out with whatever replies the server's bytes needed, in
  // one send().
  session_.send_data(value);
  return flush();
}

bool Rfc2217SerialDevice::cts_asserted() {
  if (fd_ < 0) return false;
  read_arrived();
  session_.ask_modem_state(now_ns());
  run_until([&] { return !session_.awaiting_modem_state(); });
  return session_.lost() == no_host_error && session_.cts_asserted();
}

bool Rfc2217SerialDevice::cts_asserted_awaiting_release(std::chrono::milliseconds bound) {
  if (fd_ < 0) return false;
  read_arrived();
  session_.await_cts_release(now_ns(),
                             std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count());
  run_until([&] { return !session_.awaiting_cts_release(); });
  return session_.lost() == no_host_error && session_.cts_asserted();
}

HostResult<ModemLines> Rfc2217SerialDevice::modem_lines() {
  if (fd_ < 0) return {{}, errc::bad_file_descriptor};
  const bool cts = cts_asserted();  // asks the server for the state now
  if (session_.lost() != no_host_error) return {{}, session_.lost()};
  const std::optional<std::uint8_t> state = session_.modem_state();
  if (!state) return {{}, errc::timed_out};
  using namespace com_port::modem;
  return {{cts, (*state & data_set_ready) != 0, (*state & carrier_detect) != 0,
           (*state & ring_indicator) != 0}};
}

void Rfc2217SerialDevice::drain_output(const Deadline& deadline) {
#if defined(SIOCOUTQ)
  // Bytes the server has not acknowledged yet.
  int queued = 0;
  while (::ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued > 0 && !deadline.expired()) {
    std::this_thread::sleep_for(1ms);
  }
#else
  (void)deadline;
#endif
}

void Rfc2217SerialDevice::close() {
  if (fd_ < 0) return;
  if (session_.lost() == no_host_error) {
    drain_output(Deadline::start(drain_bound));
    std::this_thread::sleep_for(close_pause);
    read_arrived();
    session_.start_close(now_ns());
    run_until([&] { return !session_.closing(); });
    if (session_.lost() == no_host_error) {
      // Say goodbye with FIN and read to the server's end: closing with
      // unread bytes would reset the connection instead.
      ::shutdown(fd_, SHUT_WR);
      const Deadline linger = Deadline::start(linger_bound);
      std::uint8_t buffer[read_chunk];
      while (!linger.expired() && wait_for_socket(fd_, POLLIN, linger)) {
        const ssize_t got = retry_after_signal(-1, ::recv, fd_, static_cast<void*>(buffer),
                                               sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;
      }
    }
  }
  system_calls.close(fd_);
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

  const Deadline deadline = Deadline::start(open_bound);
  const auto resolved = resolve(*parsed, deadline);
  if (!resolved.ok()) return {nullptr, resolved.error};
  const auto connected = connect_to_any(resolved.value->list, deadline);
  if (!connected.ok()) return {nullptr, connected.error};

  auto device = std::make_unique<Rfc2217SerialDevice>(connected.value, settings, deadline);
  if (const HostError e = device->negotiate(); e != no_host_error) {
    device->abandon();
    return {nullptr, reach_error(e)};
  }
  return {std::move(device)};
}

}  // namespace chprg

#include "platform/posix/posix_serial_ports.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>

#include "platform/deadline.h"
#include "platform/posix/errno_host_error.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/retry_after_signal.h"
#include "platform/posix/system_calls.h"

namespace chprg {
namespace {

using std::errc;

struct SpeedCode {
  int baud;
  speed_t code;
};

constexpr std::array<SpeedCode, 11> speed_codes{{{75, B75},
                                                 {110, B110},
                                                 {150, B150},
                                                 {300, B300},
                                                 {600, B600},
                                                 {1200, B1200},
                                                 {1800, B1800},
                                                 {2400, B2400},
                                                 {4800, B4800},
                                                 {9600, B9600},
                                                 {19200, B19200}}};

tcflag_t size_flag(int data_bits) {
  switch (data_bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

void close_quietly(int descriptor) {
  // The descriptor is gone after close() even when it fails; never retry.
  system_calls.close(descriptor);
}

HostError set_attributes(int descriptor, const termios& attributes) {
  if (retry_after_signal(-1, ::tcsetattr, descriptor, TCSANOW, &attributes) != 0) {
    return errno_host_error();
  }
  return no_host_error;
}

// Modem-control requests that a device without modem lines (a
// pseudo-terminal) refuses change nothing there; they are not errors.
void change_modem_lines(int descriptor, unsigned long request, int lines) {
  ::ioctl(descriptor, request, &lines);
}

/// Opens `path` without waiting for carrier and without taking it as the
/// controlling terminal, and locks it against other programs.
HostResult<int> open_locked_terminal(const std::string& path, int access) {
  if (path.empty()) return {-1, errc::no_such_device};
  const int descriptor = retry_after_signal(
      -1, [&] { return ::open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (descriptor < 0) return {-1, errno_host_error()};

  if (retry_after_signal(-1, ::flock, descriptor, LOCK_EX | LOCK_NB) != 0) {
    const HostError error = errno_host_error();  // EWOULDBLOCK: another program holds it
    close_quietly(descriptor);
    return {-1, error};
  }
  if (::isatty(descriptor) == 0) {
    close_quietly(descriptor);
    return {-1, errc::inappropriate_io_control_operation};
  }
  return {descriptor};
}

HostError configure_line(int descriptor, const LineSettings& settings) {
  speed_t speed{};
  bool known_speed = false;
  for (const SpeedCode& entry : speed_codes) {
    if (entry.baud == settings.baud) {
      speed = entry.code;
      known_speed = true;
    }
  }
  if (!known_speed) return errc::invalid_argument;

  termios attributes{};
  if (::tcgetattr(descriptor, &attributes) != 0) return errno_host_error();
  ::cfmakeraw(&attributes);
  // No software flow control either way: the link never sends a byte of its
  // own, and bytes from the radio never hold up sending.
  attributes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  attributes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  attributes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CRTSCTS
  attributes.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
#ifdef CMSPAR
  attributes.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
  attributes.c_cflag |= size_flag(settings.data_bits);
  if (settings.parity != 'N') attributes.c_cflag |= PARENB;
  if (settings.parity == 'O') attributes.c_cflag |= PARODD;
  if (settings.stop_bits == 2) attributes.c_cflag |= CSTOPB;
  // HUPCL: DTR drops at the last close even when the process dies.
  attributes.c_cflag |= CREAD | CLOCAL | HUPCL;
  attributes.c_cc[VMIN] = 1;
  attributes.c_cc[VTIME] = 0;
  if (::cfsetispeed(&attributes, speed) != 0 || ::cfsetospeed(&attributes, speed) != 0) {
    return errc::invalid_argument;
  }
  if (const HostError error = set_attributes(descriptor, attributes); error != no_host_error) {
    return error;
  }

  // tcsetattr() succeeds when the driver took any part of the settings; a
  // line at another speed or format would garble every byte.
  termios now{};
  if (::tcgetattr(descriptor, &now) != 0) return errno_host_error();
  constexpr tcflag_t format = CSIZE | PARENB | PARODD | CSTOPB;
  if (::cfgetospeed(&now) != speed || (now.c_cflag & format) != (attributes.c_cflag & format)) {
    return errc::invalid_argument;
  }
  return no_host_error;
}

class PosixSerialDevice : public SerialDevice {
 public:
  PosixSerialDevice(int descriptor, const SerialDeviceLimits& limits)
      : descriptor_(descriptor), limits_(limits) {}
  ~PosixSerialDevice() override { close(); }
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

  HostError send_byte(std::uint8_t value) override {
    if (descriptor_ < 0) return errc::bad_file_descriptor;
    const Deadline deadline = Deadline::start(limits_.send_wait);
    bool line_in_trouble = false;
    for (;;) {
      const ssize_t put =
          retry_after_signal(-1, system_calls.write, descriptor_, &value, std::size_t{1});
      if (put == 1) return no_host_error;
      if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno_host_error();
      // Hung up or failed, yet the driver says neither: do not spin on it.
      if (line_in_trouble) return errc::io_error;

      // The driver's queue is full: wait for room, but not for ever.
      if (deadline.expired()) return errc::timed_out;
      pollfd wanted{descriptor_, POLLOUT, 0};
      const int ready =
          retry_after_signal(-1, [&] { return ::poll(&wanted, 1, deadline.remaining_ms()); });
      if (ready < 0) return errno_host_error();
      if (ready > 0 && (wanted.revents & POLLOUT) == 0) line_in_trouble = true;
    }
  }

  bool cts_asserted() override {
    int lines = 0;
    if (descriptor_ < 0 || ::ioctl(descriptor_, TIOCMGET, &lines) != 0) return false;
    return (lines & TIOCM_CTS) != 0;
  }

  HostResult<ModemLines> modem_lines() override {
    if (descriptor_ < 0) return {{}, errc::bad_file_descriptor};
    int lines = 0;
    if (::ioctl(descriptor_, TIOCMGET, &lines) != 0) {
      // A terminal without modem control (a pseudo-terminal) refuses the
      // request itself; a device that went away fails otherwise.
      if (errno == ENOTTY || errno == EINVAL) return {{}, errc::operation_not_supported};
      return {{}, errno_host_error()};
    }
    return {{(lines & TIOCM_CTS) != 0, (lines & TIOCM_DSR) != 0, (lines & TIOCM_CAR) != 0,
             (lines & TIOCM_RNG) != 0}};
  }

  void close() override {
    if (descriptor_ < 0) return;
    const int descriptor = std::exchange(descriptor_, -1);
    drain(descriptor);
    std::this_thread::sleep_for(limits_.close_pause);
    // DTR drops here, by the modem-control request, never by setting the
    // speed to 0: the line settings stay in the port.
    change_modem_lines(descriptor, TIOCMBIC, TIOCM_DTR);
    close_quietly(descriptor);
  }

 private:
  // Waits until the driver has passed every byte to the transmitter. tcdrain()
  // cannot be bounded (a stuck driver holds it, and the close after it, for up
  // to half a minute), so the queue is watched instead; what is left after the
  // bound is discarded, which also keeps the close from waiting.
  void drain(int descriptor) const {
    const Deadline deadline = Deadline::start(limits_.drain_wait);
    for (;;) {
      int queued = 0;
      if (::ioctl(descriptor, TIOCOUTQ, &queued) != 0) break;  // gone, or cannot tell
      if (queued == 0) return;
      if (deadline.expired()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // about one byte at 4800 baud
    }
    ::tcflush(descriptor, TCOFLUSH);
  }

  int descriptor_;
  SerialDeviceLimits limits_;
};

}  // namespace

HostResult<std::unique_ptr<SerialDevice>> open_serial_device(const std::string& path,
                                                             const LineSettings& settings,
                                                             const SerialDeviceLimits& limits) {
  const HostResult<int> opened = open_locked_terminal(path, O_RDWR);
  if (!opened.ok()) return {nullptr, opened.error};
  const int descriptor = opened.value;
  if (const HostError error = configure_line(descriptor, settings); error != no_host_error) {
    close_quietly(descriptor);
    return {nullptr, error};
  }
  change_modem_lines(descriptor, TIOCMBIS, TIOCM_DTR);
  change_modem_lines(descriptor, settings.rts_asserted ? TIOCMBIS : TIOCMBIC, TIOCM_RTS);
  ::tcflush(descriptor, TCIFLUSH);
  return {std::make_unique<PosixSerialDevice>(descriptor, limits)};
}

HostResult<std::unique_ptr<File>> open_serial_file(const std::string& path) {
  const HostResult<int> opened = open_locked_terminal(path, O_RDONLY);
  if (!opened.ok()) return {nullptr, opened.error};
  const int descriptor = opened.value;

  termios attributes{};
  HostError error = ::tcgetattr(descriptor, &attributes) == 0 ? no_host_error : errno_host_error();
  if (error == no_host_error) {
    // The line's speed and format stay as the port has them.
    attributes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                                 ICRNL | IXON | IXOFF | IXANY);
    attributes.c_lflag &=
        ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    attributes.c_cflag |= CREAD | CLOCAL;
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
    error = set_attributes(descriptor, attributes);
  }
  if (error == no_host_error) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      error = errno_host_error();
    }
  }
  if (error != no_host_error) {
    close_quietly(descriptor);
    return {nullptr, error};
  }
  return {make_descriptor_file(descriptor, true)};
}

std::vector<std::string> active_system_consoles() {
  std::vector<std::string> consoles{"/dev/console"};
#if defined(__linux__)
  std::ifstream active("/sys/class/tty/console/active");
  for (std::string name; active >> name;) consoles.push_back("/dev/" + name);
#endif
  return consoles;
}

bool PosixSerialPorts::is_system_console(const std::string& path) {
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return false;
  for (const std::string& console : consoles_()) {
    struct stat other {};
    if (::stat(console.c_str(), &other) == 0 && S_ISCHR(other.st_mode) &&
        other.st_rdev == node.st_rdev) {
      return true;
    }
  }
  return false;
}

std::string PosixSerialPorts::owner_group(const std::string& path) {
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0) return {};
  // Only a group that may read and write the node helps when joined, and
  // never root's own group (gid 0, or root's primary group where that is
  // another, "wheel"): no one should join it to reach a serial port.
  const passwd* root = ::getpwuid(0);
  const bool roots_group = node.st_gid == 0 || (root != nullptr && root->pw_gid == node.st_gid);
  if ((node.st_mode & 060) != 060 || roots_group) return {};
  const group* owner = ::getgrgid(node.st_gid);
  return owner != nullptr ? owner->gr_name : std::string();
}

HostResult<std::unique_ptr<SerialDevice>> PosixSerialPorts::open_local(
    const std::string& path, const LineSettings& settings) {
  return open_serial_device(path, settings);
}

HostResult<std::unique_ptr<File>> PosixSerialPorts::open_local_for_reading(
    const std::string& path) {
  return open_serial_file(path);
}

const HostPortNaming& host_port_naming() {
#ifdef __APPLE__
  static constexpr HostPortNaming naming{"/dev/ttyS0", "/dev/ttyS1", "/dev/cu.usbserial-A1B2C3"};
#else
  static constexpr HostPortNaming naming{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"};
#endif
  return naming;
}

}  // namespace chprg

#include <time.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_system_services.h"

namespace chprg {
namespace {

// Serial ports and the pacing clock are wired in with the radio link.
class NoSerialPorts : public SerialPorts {
 public:
  HostResult<std::unique_ptr<SerialDevice>> open(std::string_view, const LineSettings&) override {
    return {nullptr, std::errc::no_such_device};
  }
  HostResult<std::unique_ptr<File>> open_for_reading(std::string_view) override {
    return {nullptr, std::errc::no_such_device};
  }
};

class MonotonicClock : public Clock {
 public:
  std::int64_t now_ns() override {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
  }
  void wait_until(std::int64_t deadline_ns) override {
    const timespec t{static_cast<time_t>(deadline_ns / 1000000000), deadline_ns % 1000000000};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
  }
};

}  // namespace

Platform& host_platform() {
  static PosixConsole console;
  static PosixSystemServices system;
  static PosixFileSystem files;
  static NoSerialPorts ports;
  static MonotonicClock clock;
  static Platform platform{console, system, files, ports, clock};
  return platform;
}

}  // namespace chprg

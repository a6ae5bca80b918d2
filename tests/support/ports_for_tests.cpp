#include "tests/support/ports_for_tests.h"

#include <fcntl.h>
#include <poll.h>
#if __has_include(<pty.h>)
#include <pty.h>
#else
#include <util.h>  // openpty() and forkpty() on macOS
#endif
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace chprg::testing {

std::map<std::string, std::string> absent_ports() {
  return {{"CHPRG_COM1", "/nonexistent/chprg-test-COM1"},
          {"CHPRG_COM2", "/nonexistent/chprg-test-COM2"}};
}

bool ports_are_mapped_safely(const std::map<std::string, std::string>& environment) {
  for (const char* name : {"CHPRG_COM1", "CHPRG_COM2"}) {
    const auto it = environment.find(name);
    if (it == environment.end() || it->second.empty()) return false;
    if (it->second.rfind("/dev/ttyS", 0) == 0) return false;
  }
  return true;
}

PseudoTerminalPort::PseudoTerminalPort() {
  char name[256] = {};
  termios raw{};
  cfmakeraw(&raw);
  if (::openpty(&controller_, &subordinate_, name, &raw, nullptr) != 0) {
    throw std::runtime_error("openpty");
  }
  device_ = name;
  reader_ = std::thread([this] {
    char buffer[1024];
    while (!stop_) {
      pollfd ready{controller_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const ssize_t got = ::read(controller_, buffer, sizeof buffer);
      if (got > 0) {
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(got));
      }
    }
  });
}

PseudoTerminalPort::~PseudoTerminalPort() {
  stop_ = true;
  reader_.join();
  ::close(subordinate_);
  ::close(controller_);
}

std::map<std::string, std::string> PseudoTerminalPort::as(const std::string& port) const {
  auto environment = absent_ports();
  environment["CHPRG_" + port] = device_;
  return environment;
}

void PseudoTerminalPort::open_to_everyone() const {
  ::chmod(device_.c_str(), 0666);
}

std::string PseudoTerminalPort::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

}  // namespace chprg::testing

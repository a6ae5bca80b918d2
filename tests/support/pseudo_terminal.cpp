#include "tests/support/pseudo_terminal.h"

#include <poll.h>
#if __has_include(<pty.h>)
#include <pty.h>
#else
#include <util.h>  // openpty() on macOS
#endif
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/ports_for_tests.h"

namespace chprg::testing {

PseudoTerminal::PseudoTerminal() {
  char name[256] = {};
  termios raw{};
  ::cfmakeraw(&raw);
  if (::openpty(&controller_, &device_side_, name, &raw, nullptr) != 0) {
    throw std::runtime_error("openpty");
  }
  path_ = name;
  reader_ = std::thread([this] {
    char buffer[1024];
    while (!stop_) {
      pollfd ready{controller_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const ssize_t got = ::read(controller_, buffer, sizeof buffer);
      if (got > 0) {
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(got));
        arrived_.notify_all();
      }
    }
  });
}

PseudoTerminal::~PseudoTerminal() {
  hang_up();
  if (device_side_ >= 0) ::close(device_side_);
}

void PseudoTerminal::stop_reading() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
}

std::map<std::string, std::string> PseudoTerminal::as(const std::string& port) const {
  auto environment = absent_ports();
  environment["CHPRG_" + port] = path_;
  return environment;
}

void PseudoTerminal::open_to_everyone() const {
  ::chmod(path_.c_str(), 0666);
}

std::string PseudoTerminal::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::string PseudoTerminal::receive(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, limit, [&] { return received_.size() - taken_ >= count; });
  const std::string next = received_.substr(taken_, count);
  taken_ += next.size();
  return next;
}

void PseudoTerminal::answer(const std::string& bytes) const {
  if (::write(controller_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("write to the pseudo-terminal");
  }
}

void PseudoTerminal::hang_up() {
  stop_reading();
  if (controller_ >= 0) ::close(controller_);
  controller_ = -1;
}

}  // namespace chprg::testing

// A pseudo-terminal standing in for a serial port: the device side is the
// port a program or the platform layer opens, the controller side is where
// the radio listens. Everything that arrives there is collected in the
// background from construction on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace chprg::testing {

class PseudoTerminal {
 public:
  /// A raw terminal; throws std::runtime_error when none can be had.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  /// The device side's path, e.g. /dev/pts/7.
  const std::string& path() const { return path_; }
  /// A descriptor of the device side held by the test itself, so that the
  /// line keeps its settings between opens.
  int device_side() const { return device_side_; }

  /// The environment that maps `port` ("COM1" or "COM2") to this terminal
  /// and the other port to a path that does not exist.
  std::map<std::string, std::string> as(const std::string& port) const;
  /// Lets every user open the terminal (for runs as an unprivileged user).
  void open_to_everyone() const;

  /// Every byte that arrived so far.
  std::string received() const;
  /// The next `count` bytes not taken before, waiting up to `limit` for
  /// them; fewer when fewer came in time.
  std::string receive(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(2));

  /// Bytes from the radio's side, towards the port.
  void answer(const std::string& bytes) const;
  /// The far side goes away, as a pulled USB adapter does.
  void hang_up();

 private:
  void stop_reading();

  int controller_ = -1;
  int device_side_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;
  std::size_t taken_ = 0;
  std::thread reader_;
};

}  // namespace chprg::testing

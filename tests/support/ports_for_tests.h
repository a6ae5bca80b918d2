// The ports that every run of a program in the tests uses.
//
// This machine's own /dev/ttyS* devices are never opened by a test: every run
// maps COM1 and COM2 through CHPRG_COM1 / CHPRG_COM2, and a run without both
// variables set is refused by the runner.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace chprg::testing {

/// CHPRG_COM1 and CHPRG_COM2 pointing at paths that exist nowhere: a run
/// that reaches the port gets "Device unavailable".
std::map<std::string, std::string> absent_ports();

/// True when the environment of a run names both ports, and neither is a
/// /dev/ttyS* device.
bool ports_are_mapped_safely(const std::map<std::string, std::string>& environment);

/// A pseudo-terminal standing in for a serial port: programs open its
/// device, and everything they send is collected from the other side.
class PseudoTerminalPort {
 public:
  PseudoTerminalPort();
  ~PseudoTerminalPort();
  PseudoTerminalPort(const PseudoTerminalPort&) = delete;
  PseudoTerminalPort& operator=(const PseudoTerminalPort&) = delete;

  const std::string& device() const { return device_; }
  /// The environment that maps `port` ("COM1" or "COM2") to this terminal
  /// and the other port to a path that does not exist.
  std::map<std::string, std::string> as(const std::string& port) const;
  /// Every byte received so far.
  std::string received() const;

 private:
  int controller_ = -1;
  int subordinate_ = -1;  // kept open so the terminal survives between users
  std::string device_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string received_;
  std::thread reader_;
};

}  // namespace chprg::testing

// What ends a watch of the lines: a key (when standard input is a
// terminal), Ctrl-C, another signal, or the time given.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/deadline.h"

namespace chprg {

enum class StopReason { key, interrupt, signal, time_up };

class WatchStop {
 public:
  virtual ~WatchStop() = default;
  /// Waits up to `interval` (less when the time given ends sooner); the
  /// reason to stop, or nothing when none came.
  std::optional<StopReason> wait(std::chrono::milliseconds interval);
  /// True when a key ends the watch (standard input is the terminal and the
  /// process is in its foreground).
  virtual bool takes_keys() const = 0;

 protected:
  explicit WatchStop(std::optional<double> seconds);

  /// Waits up to `ms` milliseconds for a signal or a key; which came, or
  /// nothing.
  virtual std::optional<StopReason> wait_for_event(int ms) = 0;

 private:
  std::optional<Deadline> deadline_;
};

/// Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT and, when standard input is
/// the terminal in whose foreground the process runs, takes keys one at a
/// time without echo (the terminal's mode is put back when the object
/// goes). `seconds` bounds the watch when given.
std::unique_ptr<WatchStop> make_watch_stop(std::optional<double> seconds);

/// "a key", "Ctrl-C", "a signal", "the time limit".
constexpr const char* stop_reason_text(StopReason reason) {
  switch (reason) {
    case StopReason::key:
      return "a key";
    case StopReason::interrupt:
      return "Ctrl-C";
    case StopReason::signal:
      return "a signal";
    case StopReason::time_up:
      return "the time limit";
  }
  return "?";
}

}  // namespace chprg

// What ends a watch of the lines: a key (when standard input is a
// terminal), Ctrl-C, another signal, or the time given.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

namespace chprg {

enum class StopReason { key, interrupt, signal, time_up };

class WatchStop {
 public:
  virtual ~WatchStop() = default;
  /// Waits up to `interval`; the reason to stop, or nothing when none came.
  virtual std::optional<StopReason> wait(std::chrono::milliseconds interval) = 0;
  /// True when a key ends the watch (standard input is the terminal and the
  /// process is in its foreground).
  virtual bool takes_keys() const = 0;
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

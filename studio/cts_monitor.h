// The CTS line of the chosen port, watched while no transfer runs, as
// chprg-ports --watch does: the port opened with the programs' settings
// (DTR on, RTS off), nothing sent.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "studio/event_hub.h"

namespace chprg {

enum class CtsState { unknown, asserted, not_asserted };

/// "asserted", "not_asserted" or "unknown".
const char* cts_state_name(CtsState state);

class CtsMonitor {
 public:
  explicit CtsMonitor(EventHub& events);
  ~CtsMonitor();
  CtsMonitor(const CtsMonitor&) = delete;
  CtsMonitor& operator=(const CtsMonitor&) = delete;

  /// Watches `device` (a path or URL) from now on; empty watches nothing.
  void watch(const std::string& device);
  /// Releases the port and stops watching until resume(): a transfer needs
  /// it. Returns once the port is closed; the state is unknown until the
  /// first sample after resume().
  void pause();
  void resume();

  CtsState state() const;
  /// Why the state is unknown, for the page; empty otherwise.
  std::string reason() const;

  /// The state as an event's data.
  std::string state_json() const;

 private:
  void run();
  void set_state(CtsState state, std::string reason);

  EventHub& events_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string device_;
  bool paused_ = false;
  bool holding_ = false;  // the watching thread has the port open
  bool ending_ = false;
  unsigned generation_ = 0;  // counts changes of device and pauses
  CtsState state_ = CtsState::unknown;
  std::string reason_;
  std::thread thread_;
};

}  // namespace chprg

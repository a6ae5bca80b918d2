// One programming run of the studio: the programs' session, run with the
// grid as saved, its events turned into what the page shows.
//
// This is the studio's one seam to the session: nothing else of the studio
// knows its request, events or result.
#pragma once

#include <cstdint>
#include <string>

namespace chprg {

struct ProgrammingOrder {
  std::string channel_text;  // the channel file's bytes, as saved
  std::string channel_name;  // its DOS name, as the hints name it
  std::string port_name;     // "COM1" or "COM2"
  std::string device;        // what stands for the port; empty: its own
  std::string log_folder;    // where "YAESU.LOG" is written
  int pacing_factor = 10;
  bool hungarian = false;  // the hints' language
};

/// Learns what the run does as it happens, on the run's thread.
class ProgrammingWatcher {
 public:
  virtual ~ProgrammingWatcher() = default;
  virtual void cts_sampled(bool asserted) = 0;
  /// CTS was released: the image follows.
  virtual void programming_started() = 0;
  /// An image byte (index 0 to 509) has been handed to the port.
  virtual void image_byte_sent(int index, std::uint8_t value) = 0;
  /// Asked at every safe point; true stops the run there.
  virtual bool stop_requested() = 0;
};

enum class ProgrammingEnd { ok, not_ready, not_started, stopped, error };

struct ProgrammingOutcome {
  ProgrammingEnd end = ProgrammingEnd::error;
  /// The programs' own message ("O.K.", " A rádió nincs beviteli módban", a
  /// run-time error's text), UTF-8; empty for a stop.
  std::string message;
  /// What to do about it, in the hint language; may be empty.
  std::string hint;
  int error_number = 0;
  int image_bytes_sent = 0;
  int channels = 0;
  std::string device;
};

/// Runs the session for `order` on this thread and returns how it ended.
ProgrammingOutcome run_programming(const ProgrammingOrder& order, ProgrammingWatcher& watcher);

/// "ok", "not_ready", "not_started", "stopped" or "error".
const char* programming_end_name(ProgrammingEnd end);

}  // namespace chprg

// What happened on the link to the radio during a run: the counts that the
// progress line and the result need, and, when a trace is asked for, every
// event with its time. The events are kept in memory and written out only
// when the run closes down, so that writing them shifts no pause.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/serial_device.h"
#include "run/fixed_text.h"

namespace chprg {

enum class LinkEventKind : std::uint8_t { open, open_failed, dtr, rts, cts, byte, close };

struct LinkEvent {
  std::int64_t time_ns = 0;  // on the run's clock
  LinkEventKind kind = LinkEventKind::open;
  int value = 0;  // DTR/RTS 0 or 1, CTS 16 or 0, the byte, the host error
  int index = 0;  // a byte's place among the bytes sent, from 0
};

class LinkRecord {
 public:
  explicit LinkRecord(Clock& clock) : clock_(clock) {}

  /// Times count from `start_ns` on the clock from now on. `tracing`: every
  /// event is kept (memory for a whole transfer is set aside now).
  void start(std::int64_t start_ns, bool tracing);

  void opened(std::string_view port_name, std::string_view device, const LineSettings& settings);
  void open_failed(std::string_view port_name, std::string_view device, HostError error);
  void cts_sampled(bool asserted);
  /// Called just before a byte is handed to the device.
  void byte_sent(std::uint8_t value);
  void closed();

  /// Bytes handed to the device so far: wake-up bytes and image together.
  int bytes_sent() const { return bytes_sent_; }
  int cts_samples() const { return cts_samples_; }
  /// The time from the start to now, in microseconds.
  std::int64_t elapsed_us() const;

  /// Writes the trace, one event a line, to the host file `path`; false
  /// when it cannot be written.
  bool write_trace(FileSystem& files, const std::string& path, std::string_view program) const;

 private:
  void add(LinkEventKind kind, int value = 0, int index = 0);

  Clock& clock_;
  std::int64_t start_ns_ = 0;
  bool tracing_ = false;
  std::vector<LinkEvent> events_;
  int bytes_sent_ = 0;
  int cts_samples_ = 0;
  // What the OPEN line tells, kept from the open.
  FixedText<32> port_;
  FixedText<512> device_;
  FixedText<32> settings_;
};

}  // namespace chprg

// Serial ports whose far end is a script: what the radio would see (the
// bytes, when they came, the line settings) and what it does (CTS, a failing
// device).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_device.h"

namespace chprg::testing {

struct SentByte {
  std::uint8_t value;
  std::int64_t at_ns;
  /// When the line stamped it as gone; nothing on a line that stamps none.
  std::optional<std::int64_t> left_ns;
};

/// CTS as a function of the read (counted from 1) and the bytes sent so far.
using CtsScript = std::function<bool(int read_number, std::size_t bytes_sent)>;

/// CTS at the same level on every read.
CtsScript cts_always(bool asserted);
/// CTS read by read; the last level holds for every later read.
CtsScript cts_by_read(std::vector<bool> levels);
/// CTS asserted while fewer than `count` bytes have been sent: a radio that
/// releases it once the wake-up has arrived.
CtsScript cts_until_bytes(std::size_t count);

/// One port's far end; the test owns it and keeps it past the device.
struct ScriptedLine {
  explicit ScriptedLine(Clock& time) : clock(time) {}

  Clock& clock;
  // The script.
  CtsScript cts = cts_always(false);
  HostError open_failure = no_host_error;
  /// The send of the byte with this index (from 0) fails with write_failure;
  /// every send after it fails too.
  std::optional<std::size_t> fail_from_byte;
  HostError write_failure = std::errc::io_error;
  /// The send of the byte with this index (from 0) waits for the far end,
  /// as a stalled network port does, asking the device's question: given
  /// up, the send fails with `interrupted`.
  std::optional<std::size_t> waits_at_byte;
  /// How often the device asked its question while it waited.
  int questions_put = 0;
  /// Called inside each send that succeeds, after the byte is recorded, with
  /// its index (from 0): a send that takes time moves the test's clock here.
  std::function<void(std::size_t index)> during_send;
  /// When set, the line stamps each byte's departure this long after its
  /// send started, as a network port on Linux does; by index (from 0).
  std::function<std::int64_t(std::size_t index)> departure_after;
  /// The connection to the port breaks at this CTS read (counted from 1):
  /// that read and every later one find CTS negated and the link broken,
  /// and every send fails with connection_reset.
  std::optional<int> broken_at_cts_read;

  // What happened.
  std::optional<LineSettings> settings;  // as given to the last open
  bool is_open = false;
  int opens = 0;
  int closes = 0;
  int cts_reads = 0;
  std::vector<std::int64_t> cts_read_at;
  /// The bound of each sample that waited for CTS to be released.
  std::vector<std::chrono::milliseconds> release_bounds;
  std::vector<SentByte> sent;  // at_ns: when the send started

  /// The values sent, as bytes.
  std::string sent_bytes() const;
};

class ScriptedSerialDevice : public SerialDevice {
 public:
  explicit ScriptedSerialDevice(ScriptedLine& line) : line_(line) {}
  ~ScriptedSerialDevice() override { close(); }

  HostError send_byte(std::uint8_t value) override;
  std::optional<Departure> last_departure() const override;
  bool cts_asserted() override;
  bool cts_asserted_awaiting_release(std::chrono::milliseconds bound) override;
  HostError link_failure() const override;
  void ask_while_waiting(WaitQuestion* question) override { question_ = question; }
  void close() override;

 private:
  bool broken() const;

  ScriptedLine& line_;
  WaitQuestion* question_ = nullptr;
  bool closed_ = false;
};

/// Ports by name, and devices by path; a name with no line is a port or
/// device that is not there.
class ScriptedSerialPorts : public SerialPorts {
 public:
  std::map<std::string, ScriptedLine*, std::less<>> lines;
  /// What a port named as channel file gives; a name without data is a port
  /// that is not there.
  std::map<std::string, std::string, std::less<>> readable;
  /// The ports opened for reading, in order.
  std::vector<std::string> opened_for_reading;

  HostResult<std::unique_ptr<SerialDevice>> open(std::string_view port_name,
                                                 const LineSettings& settings) override;
  HostResult<std::unique_ptr<SerialDevice>> open_device(const std::string& device,
                                                        const LineSettings& settings) override {
    return open(device, settings);
  }
  HostResult<std::unique_ptr<File>> open_for_reading(std::string_view port_name) override;
};

}  // namespace chprg::testing

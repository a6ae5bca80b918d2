// The serial port to the radio, as the host's driver offers it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/departure.h"
#include "platform/file_system.h"
#include "platform/host_error.h"
#include "platform/rehearsal.h"

namespace chprg {

/// Line settings of an open port. Flow control, output processing and
/// software handshakes are always off.
struct LineSettings {
  int baud = 4800;
  char parity = 'N';  // 'N', 'E' or 'O'
  int data_bits = 8;
  int stop_bits = 1;
  bool rts_asserted = false;
};

/// The modem status lines, as a device reports them.
struct ModemLines {
  bool cts = false;  // clear to send
  bool dsr = false;  // data set ready
  bool dcd = false;  // data carrier detect
  bool ri = false;   // ring indicator
};

/// The modem lines as a device reported them, and when (nanoseconds on
/// std::chrono::steady_clock's epoch).
struct ModemLinesReport {
  ModemLines lines;
  std::int64_t at_ns = 0;
};

/// Asked by a device while it waits for its far end whether to give the wait
/// up (the run is to stop).
class WaitQuestion {
 public:
  virtual ~WaitQuestion() = default;
  virtual bool give_up() = 0;
};

/// An open serial device. DTR is asserted and RTS as the settings say from
/// the open until close().
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  /// Hands one byte to the driver and returns at once; waits, bounded, only
  /// while the driver's queue is full.
  virtual HostError send_byte(std::uint8_t value) = 0;
  /// When the byte of the latest send_byte() left, where the host stamps
  /// departures (a network port on Linux); nothing where it does not, or has
  /// no stamp for that byte.
  virtual std::optional<Departure> last_departure() const { return std::nullopt; }
  /// A run through the next send_byte() that sends nothing, for a wait that
  /// spins before it (see rehearsal.h), where the device has one: a network
  /// port. Null elsewhere and once the link has failed; good until the next
  /// call on the device.
  virtual Rehearsal* send_rehearsal() { return nullptr; }
  /// The level of CTS now: true when asserted. A device without modem lines
  /// reads false.
  virtual bool cts_asserted() = 0;
  /// CTS once the far end has had `bound` to release it. A device that
  /// learns of CTS changes late (a port reached over the network) samples
  /// until CTS reads negated or the bound has passed; a device that sees the
  /// line itself samples once.
  virtual bool cts_asserted_awaiting_release(std::chrono::milliseconds /*bound*/) {
    return cts_asserted();
  }
  /// Why the device's connection to the port broke, once it has (a network
  /// connection lost); no_host_error while it holds. After a break every
  /// send fails and CTS reads false.
  virtual HostError link_failure() const { return no_host_error; }
  /// The four modem status lines now, for watching them. Fails with
  /// operation_not_supported for a device that has no modem lines (a
  /// pseudo-terminal), and with the host's error when the device is gone.
  virtual HostResult<ModemLines> modem_lines() { return {{}, std::errc::operation_not_supported}; }
  /// Every state of the modem lines the device has reported since the last
  /// call, oldest first, each with its time; waits up to `wait` for the
  /// first. For a device that tells each change (a network port's
  /// notifications); one that does not fails with operation_not_supported,
  /// and is read with modem_lines().
  virtual HostResult<std::vector<ModemLinesReport>> modem_line_reports(
      std::chrono::milliseconds /*wait*/) {
    return {{}, std::errc::operation_not_supported};
  }
  /// Waits at most `bound` until the far end has acknowledged every byte
  /// sent, where the device can tell (a network port); fails, and breaks the
  /// link, when it has not by then. A device that cannot tell succeeds.
  virtual HostError await_delivery(std::chrono::milliseconds /*bound*/) { return no_host_error; }
  /// From now on asks `question` while a send or a CTS sample waits for the
  /// far end (a port reached over the network), and gives the wait up when
  /// it says so: the send then fails with `interrupted`, the sample reads
  /// what the device knows. nullptr asks nobody; close() never gives up. A device that
  /// waits for nobody ignores it.
  virtual void ask_while_waiting(WaitQuestion* question) { static_cast<void>(question); }
  /// Waits, bounded, for the output to drain, pauses briefly, negates DTR and
  /// releases the device. Further calls do nothing.
  virtual void close() = 0;
};

/// What stands for a port on this host, in the terms an operator sets it.
struct PortDescription {
  /// The device path or network URL that stands for the port.
  std::string device;
  /// The environment variable that names it ("CHPRG_COM1"), and whether it
  /// is set; unset, `device` is the host's default.
  std::string variable;
  bool variable_set = false;
  /// The group that owns the device node, where the host tells it.
  std::string group;
  /// How an adapter's device is named on this host, for examples.
  std::string adapter_example;
  /// The variable is set to nothing, which is refused.
  bool variable_empty = false;
  /// The device is the system's console, which is refused.
  bool system_console = false;
};

/// The ports "COM1" and "COM2" and the devices that stand for them.
class SerialPorts {
 public:
  virtual ~SerialPorts() = default;

  /// What stands for `port_name` now; opens nothing. A host that cannot
  /// tell leaves the description empty.
  virtual PortDescription describe(std::string_view port_name) {
    static_cast<void>(port_name);
    return {};
  }

  virtual HostResult<std::unique_ptr<SerialDevice>> open(std::string_view port_name,
                                                         const LineSettings& settings) = 0;
  /// Opens the device path or network URL `device` as a port's variable
  /// naming it would. A host without devices by name fails with
  /// no_such_device.
  virtual HostResult<std::unique_ptr<SerialDevice>> open_device(const std::string& device,
                                                                const LineSettings& settings) {
    static_cast<void>(device);
    static_cast<void>(settings);
    return {nullptr, std::errc::no_such_device};
  }
  /// The port as a file to read from, with its default settings.
  virtual HostResult<std::unique_ptr<File>> open_for_reading(std::string_view port_name) = 0;
};

}  // namespace chprg

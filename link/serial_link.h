// The serial port to the radio: a one-way data line with CTS coming back.
//
// open_link() takes the port ("COM1" or "COM2") with the fixed LinkSettings;
// send_byte() hands single bytes to it; read_cts() samples the radio's CTS;
// close_link() drains the output, drops DTR and gives the port back. Every
// failure ends the run through raise_run_time_error(); there are no error
// results.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "errors/run_time_error.h"
#include "link/status_port.h"
#include "platform/serial_device.h"

namespace chprg {

/// The line settings of every link, as the text that follows the port name.
inline constexpr std::string_view link_settings_text = ":4800,N,8,1,CD0,CS0,DS0,OP100,RS";

/// A settings text interpreted: the line and the waits for status lines.
/// The link waits for no status line, so only zero limits can be honoured.
struct LinkSettings {
  LineSettings line;
  int carrier_detect_ms = 0;  // CDn: wait for DCD at the open
  int clear_to_send_ms = 0;   // CSn: wait for CTS before sending
  int data_set_ready_ms = 0;  // DSn: wait for DSR at the open
  int open_ms = 0;            // OPn: bound of the open's waits
};

/// Interprets a settings text ":speed,parity,data,stop[,option...]" with the
/// options CDn, CSn, DSn, OPn and RS. Nothing for a text that is malformed or
/// that asks for what the link cannot do (a wait for a status line, a
/// speed, parity or size the line has not got, any other option).
std::optional<LinkSettings> interpret_link_settings(std::string_view text);

/// What read_cts() returns while the radio asserts CTS.
inline constexpr std::uint8_t cts_mask = 0x10;

/// The open serial port of a run. A default-constructed link is closed;
/// destroying an open link closes it quietly.
class SerialLink {
 public:
  SerialLink() = default;
  SerialLink(std::string port_name, std::unique_ptr<SerialDevice> device);

  bool is_open() const { return device_ != nullptr; }
  /// "COM1" or "COM2"; empty for a link that was never opened.
  const std::string& port_name() const { return port_name_; }
  /// The modem-status register address that belongs to the port
  /// (com1_status_port or com2_status_port); 0 for a link never opened.
  std::uint16_t status_port() const;
  /// Lets the device ask `question` while it waits for its far end (see
  /// SerialDevice::ask_while_waiting); nullptr asks nobody.
  void ask_while_waiting(WaitQuestion* question) {
    if (device_) device_->ask_while_waiting(question);
  }

 private:
  friend void send_byte(SerialLink& link, std::uint8_t value, const SourceLine& statement);
  friend std::optional<Departure> last_departure(const SerialLink& link);
  friend Rehearsal* send_rehearsal(SerialLink& link);
  friend std::uint8_t read_cts(SerialLink& link, std::uint16_t status_port,
                               const SourceLine& statement);
  friend std::uint8_t read_cts_after_wake_up(SerialLink& link, std::uint16_t status_port,
                                             const SourceLine& statement);
  friend void close_link(SerialLink& link);
  friend void confirm_delivery(SerialLink& link, const SourceLine& statement);

  std::string port_name_;
  std::unique_ptr<SerialDevice> device_;
};

/// Opens `port_name` ("COM1" or "COM2") with link_settings_text: DTR asserted,
/// RTS negated, 4800 baud 8N1, input discarded, no wait for any status line.
/// Ends the run with the open_port mapping of the host's answer: 68 "Device
/// unavailable" for a port that is not there, 70 "Permission denied" for one
/// that another program holds or the user may not open, 7 "Out of memory";
/// the report names the caller's `statement`.
SerialLink open_link(std::string_view port_name, SerialPorts& ports,
                     const SourceLine& statement = SourceLine::current());

/// Hands `value` to the open link, unchanged, and returns once the driver has
/// it, before it leaves the line. Waits, bounded, only while the driver's
/// queue is full. Ends the run with 24 "Device timeout" when the transmitter
/// takes nothing within the bound, 57 "Device I/O error" when the device
/// fails (an adapter pulled out), and 52 "Bad file name or number" when the
/// link is not open; the report names the caller's `statement`.
void send_byte(SerialLink& link, std::uint8_t value,
               const SourceLine& statement = SourceLine::current());

/// When the byte of the latest send_byte() left, on the monotonic clock,
/// where the port's host stamps departures (a network port on Linux);
/// nothing elsewhere, and on a link that is not open.
std::optional<Departure> last_departure(const SerialLink& link);

/// A run through the next send_byte() that sends nothing, for the wait
/// before it (see rehearsal.h), where the port has one; null elsewhere and
/// on a link that is not open.
Rehearsal* send_rehearsal(SerialLink& link);

/// 16 while the radio asserts CTS on the open link that belongs to
/// `status_port`, 0 when it does not; 0 as well when no open link belongs to
/// `status_port` or its device has no modem lines. Changes nothing. A link
/// whose connection to the port has broken (a network connection lost) has
/// no CTS to show: that ends the run with 57 "Device I/O error", as a send
/// on it would; the report names the caller's `statement`.
std::uint8_t read_cts(SerialLink& link, std::uint16_t status_port,
                      const SourceLine& statement = SourceLine::current());

/// How long a port that learns of CTS changes late (one reached over the
/// network) is given to show the radio's release after the wake-up: long
/// enough for a server that looks at its modem lines once a second.
inline constexpr std::chrono::milliseconds cts_release_bound{1500};

/// read_cts() for the sample after the wake-up bytes. A port that sees the
/// line itself is sampled once; a port that learns of CTS changes late is
/// sampled until CTS reads negated or cts_release_bound has passed, so that
/// a release on its way is not read as a radio that did not react.
std::uint8_t read_cts_after_wake_up(SerialLink& link, std::uint16_t status_port,
                                    const SourceLine& statement = SourceLine::current());

/// How long the far end of a port that tells what it has received (one
/// reached over the network) is given to acknowledge every byte sent.
inline constexpr std::chrono::milliseconds delivery_bound{2000};

/// Waits at most delivery_bound until the far end has acknowledged every
/// byte sent, where the device can tell; a link whose far end has not by
/// then is lost, and that ends the run with 57 "Device I/O error". Does
/// nothing on a link that is not open.
void confirm_delivery(SerialLink& link, const SourceLine& statement = SourceLine::current());

/// Waits, bounded, until the output has left, pauses briefly, negates DTR and
/// releases the port. Does nothing on a link that is closed or was never
/// opened.
void close_link(SerialLink& link);

}  // namespace chprg

// The server side of Telnet with COM-PORT-OPTION (RFC 2217) for one client
// connection, without any I/O: bytes from the client and the time go in,
// bytes for the client and the next deadline come out.
//
// The server answers every setting with the value in effect (a value it
// cannot take leaves the setting as it was), echoes control-line changes,
// tells its signature when asked, and reports the modem state of the port
// it stands for:
//   - on a change of the state, `modem_state_delay_ns` after the change
//     (0: at once), as a server that looks at its modem lines only now and
//     then. Changes that come while one report is pending go out with it;
//     the report carries the state at its own time and the delta bits of
//     every change since the last report.
//   - at once when the option is agreed, when the client sets the
//     modem-state mask and when the client asks for it (NOTIFY-MODEMSTATE
//     from the client). With ModemStateAnswers::live that answer is the
//     state of the lines as they are, as ser2net gives it (it reads the
//     lines when asked); with ModemStateAnswers::polled it is the state of
//     the last report of a change (or the state at the start), as a server
//     that answers from what it last polled.
// The state is masked, and a change whose masked state is zero is not
// reported, as real servers do. Data bytes go to the events; nothing is
// kept of them. Memory is fixed whatever the client sends (see TelnetParser),
// except the output, which the caller sends and clears.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/rfc2217/option_negotiation.h"
#include "platform/rfc2217/telnet_parser.h"

namespace chprg {

/// The serial port as the client has set it.
struct PortSettings {
  std::uint32_t baud = 9600;
  std::uint8_t data_size = 8;
  std::uint8_t parity = 1;         // COM-PORT-OPTION parity code: 1 none, 2 odd, 3 even, ...
  std::uint8_t stop_size = 1;      // 1 one, 2 two, 3 one and a half
  std::uint8_t flow = 1;           // SET-CONTROL code: 1 none, 2 XON/XOFF, 3 hardware, ...
  std::uint8_t inbound_flow = 14;  // SET-CONTROL code: 14 none, 15 XON/XOFF, 16 hardware
  bool break_on = false;
  bool dtr = false;
  bool rts = false;
  std::uint8_t modem_mask = 0xFF;
  bool set_by_client = false;  // any line setting came from the client
};

/// What the server passes on to the port it stands for.
class ComPortServerEvents {
 public:
  virtual ~ComPortServerEvents() = default;

  /// Data bytes for the port, with the Telnet escapes undone. The settings
  /// seen during the call are those in effect for these bytes.
  virtual void on_data(std::span<const std::uint8_t> bytes) = 0;
  /// A fault in the Telnet stream; the server has dropped the piece.
  virtual void on_telnet_fault(TelnetFault /*fault*/) {}
  /// A SET-BAUDRATE with fewer than four value bytes; it was answered with
  /// the rate in effect.
  virtual void on_short_baud_rate() {}
};

/// What an answer about the modem state tells; see the top of this file.
enum class ModemStateAnswers { live, polled };

class ComPortServer : private TelnetEvents {
 public:
  struct Options {
    std::string signature;                  // told on SIGNATURE with no text
    std::uint8_t modem_levels = 0;          // the state at the start (upper four bits)
    std::int64_t modem_state_delay_ns = 0;  // how late changes are reported
    ModemStateAnswers answers = ModemStateAnswers::live;
  };

  ComPortServer(Options options, ComPortServerEvents& events);

  /// The offer of the options (BINARY and SUPPRESS-GO-AHEAD both ways, and
  /// COM-PORT-OPTION), sent when the client connects.
  void start();
  /// Takes bytes from the client that arrived at `now_ns` (a monotonic
  /// clock); first sends what was due by then.
  void receive(std::span<const std::uint8_t> bytes, std::int64_t now_ns);
  /// Sets the port's modem state (carrier_detect, ring_indicator,
  /// data_set_ready, clear_to_send) as of `now_ns`; a change is reported as
  /// the top of this file says.
  void set_modem_levels(std::uint8_t levels, std::int64_t now_ns);
  /// Sends what is due at `now_ns`.
  void advance(std::int64_t now_ns);
  /// When advance() has something to send next; nothing when nothing waits.
  std::optional<std::int64_t> next_deadline() const { return report_due_ns_; }

  /// Bytes for the client; the caller sends them and clears the vector.
  std::vector<std::uint8_t>& output() { return output_; }
  const PortSettings& settings() const { return settings_; }
  std::uint8_t modem_levels() const { return levels_; }
  /// True once the client has agreed to COM-PORT-OPTION or used it.
  bool com_port_agreed() const { return com_port_agreed_; }

 private:
  void on_data(std::span<const std::uint8_t> bytes) override;
  void on_negotiation(std::uint8_t verb, std::uint8_t option) override;
  void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override;
  void on_fault(TelnetFault fault) override;

  void agree();
  void take_command(std::uint8_t code, std::span<const std::uint8_t> value);
  void take_control(std::uint8_t value);
  void answer(std::uint8_t command, std::span<const std::uint8_t> value);
  void answer(std::uint8_t command, std::uint8_t value);
  void report_change(std::uint8_t deltas);
  void answer_modem_state();
  void send_modem_state(std::uint8_t levels, std::uint8_t deltas, bool always);

  Options options_;
  ComPortServerEvents& events_;
  TelnetParser parser_;
  OptionNegotiation telnet_options_;
  std::vector<std::uint8_t> output_;
  PortSettings settings_;
  std::uint8_t levels_;
  std::uint8_t reported_levels_;  // as of the last report of a change
  std::uint8_t pending_deltas_ = 0;
  std::optional<std::int64_t> report_due_ns_;
  bool com_port_agreed_ = false;
};

}  // namespace chprg

// The radio on the far side of a network serial port: one client session of
// chprg-radio, from the connection to its end, without any socket.
//
// The session speaks the server side of Telnet with COM-PORT-OPTION: it
// answers every setting with the value in effect, reports its modem state
// (CTS only) on every change, when asked and when the mask is set, and
// takes the data bytes as the radio would:
//   ready  CTS asserted until two wake-up bytes 0x55 have arrived, then
//          negated; the next 510 bytes are the image.
//   off    CTS never asserted; no byte is expected.
//   deaf   CTS stays asserted; exactly the two wake-up bytes are expected.
// It checks what the radio would need (4800 baud 8N1 at the first byte, DTR
// asserted and RTS negated at every byte, the pause before each byte that
// follows a full byte gap) and keeps what it saw for the report. Memory is
// fixed whatever the client sends: the image is kept, other bytes are only
// counted, and at most a bounded number of faults is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channels/image_buffer.h"
#include "platform/rfc2217/option_negotiation.h"
#include "platform/rfc2217/telnet_parser.h"

namespace chprg {

enum class RadioMode { ready, off, deaf };

/// The pause of CHPRG1 after each byte: 4 x 100 steps of 128 / 1193182 s.
inline constexpr double chprg1_byte_gap_ms = 4 * 100 * 128 / 1193182.0 * 1000.0;

struct RadioOptions {
  RadioMode mode = RadioMode::ready;
  /// The emulator closes the connection after this many data bytes.
  std::optional<std::size_t> drop_after;
  /// The shortest pause allowed before a byte that follows a byte gap. The
  /// default is 1 ms under CHPRG1's gap: pauses are timed at the sender, and
  /// delivery makes them jitter at the receiver.
  double min_gap_ms = chprg1_byte_gap_ms - 1.0;
};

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

enum class SessionEnd {
  client_closed,    // the client closed the connection
  dropped,          // the emulator dropped it after drop_after bytes
  idle,             // the client said nothing for too long
  client_stalled,   // the client did not read the emulator's answers
  connection_error  // the connection broke
};

/// Everything the report shows about one session.
struct SessionReport {
  RadioMode mode = RadioMode::ready;
  std::string peer;
  SessionEnd end = SessionEnd::client_closed;
  PortSettings settings_at_first_byte;
  bool had_data = false;
  bool dtr_at_end = false;
  PortSettings settings_at_end;
  std::size_t bytes_received = 0;
  std::size_t wake_up_bytes = 0;
  std::optional<double> wake_up_gap_ms;    // between the two wake-up bytes
  std::optional<double> wake_to_image_ms;  // from the second wake-up byte to the first image byte
  std::vector<double> image_gaps_ms;       // before image bytes 2 to 510
  double min_gap_ms = 0;
  ImageBuffer image;
  std::size_t image_bytes = 0;
  std::vector<std::string> faults;
};

class RadioSession : private TelnetEvents {
 public:
  /// At most this many fault texts are kept; further faults are counted.
  static constexpr std::size_t max_faults = 32;

  RadioSession(const RadioOptions& options, std::string peer);

  /// The offer of the options, sent when the client connects.
  void start();
  /// Takes bytes from the client that arrived at `now_ns` (a monotonic
  /// clock). After drop_after data bytes the rest is ignored.
  void receive(std::span<const std::uint8_t> bytes, std::int64_t now_ns);
  /// Bytes for the client; the caller sends them and clears the vector.
  std::vector<std::uint8_t>& output() { return output_; }
  /// True once drop_after data bytes have arrived: the caller then closes.
  bool wants_to_drop() const { return dropping_; }

  bool cts_asserted() const { return cts_; }
  const PortSettings& settings() const { return settings_; }

  /// Ends the session and gives its report; the session takes nothing more.
  SessionReport finish(SessionEnd end);

 private:
  void on_data(std::span<const std::uint8_t> bytes) override;
  void on_negotiation(std::uint8_t verb, std::uint8_t option) override;
  void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override;
  void on_fault(TelnetFault fault) override;

  void take_byte(std::uint8_t value);
  void take_com_port(std::uint8_t code, std::span<const std::uint8_t> value);
  void take_control(std::uint8_t value);
  void answer(std::uint8_t command, std::span<const std::uint8_t> value);
  void answer(std::uint8_t command, std::uint8_t value);
  void set_cts(bool asserted);
  void notify_modem_state(std::uint8_t deltas, bool always);
  void check_gap(double gap_ms, const char* what);
  void add_fault(std::string text);

  RadioOptions options_;
  TelnetParser parser_;
  OptionNegotiation telnet_options_;
  std::vector<std::uint8_t> output_;
  PortSettings settings_;
  bool cts_;
  bool com_port_agreed_ = false;
  bool dropping_ = false;
  bool finished_ = false;
  std::int64_t now_ns_ = 0;
  std::optional<std::int64_t> last_byte_ns_;
  SessionReport report_;
  std::size_t faults_not_kept_ = 0;
  std::size_t gaps_too_short_ = 0;
  std::size_t stray_bytes_ = 0;  // not 0x55 before the wake-up
  std::size_t extra_bytes_ = 0;  // after what the mode expects
  bool dtr_fault_ = false;
  bool rts_fault_ = false;
};

/// The report as lines of text for a person, each ending in '\n'.
std::string format_report(const SessionReport& report);

/// The median of some values; 0 when there are none.
double median_of(std::vector<double> values);

}  // namespace chprg

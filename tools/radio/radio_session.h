// The radio on the far side of a network serial port: one client session of
// chprg-radio, from the connection to its end, without any socket.
//
// The session stands behind a ComPortServer (the Telnet and COM-PORT-OPTION
// side: settings, control lines, modem-state reports) and takes the data
// bytes as the radio would, in the mode given (see RadioMode). Its only
// modem line is CTS. It checks what the radio would need (4800 baud 8N1 at
// the first byte, DTR asserted and RTS negated at every byte, the pause
// before each byte that follows a full byte gap) and keeps what it saw for
// the report. Memory is fixed whatever the client sends: the image is kept,
// other bytes are only counted, and at most max_faults fault texts are kept.
//
// Time is an input: receive() and advance() take the monotonic time in
// nanoseconds; next_deadline() tells when advance() has something to send
// (a delayed report of CTS, see RadioOptions::cts_delay_ms, or a turn of CTS,
// see RadioOptions::cts_switch_ms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/rfc2217/com_port_server.h"
#include "tools/radio/radio_mode.h"
#include "tools/radio/session_report.h"

namespace chprg {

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
  /// The byte gap the sender means to keep, which the report measures the
  /// gaps against: CHPRG1's unless told otherwise.
  double nominal_gap_ms = chprg1_byte_gap_ms;
  /// How late a change of CTS is reported (NOTIFY-MODEMSTATE), as by a
  /// server that polls its modem lines now and then.
  double cts_delay_ms = 0;
  /// What a client that asks for the modem state is told, at once: the line
  /// as it is (live, as ser2net does), or the state last reported (polled).
  ModemStateAnswers cts_answers = ModemStateAnswers::live;
  /// When above 0, CTS turns over every this many milliseconds from the
  /// start of the session, as on a radio switched in and out of input mode
  /// by hand; the mode's own changes of CTS happen as well.
  double cts_switch_ms = 0;
};

class RadioSession : private ComPortServerEvents {
 public:
  /// At most this many fault texts are kept; further faults are counted.
  static constexpr std::size_t max_faults = 32;

  RadioSession(const RadioOptions& options, std::string peer);

  /// The offer of the options, sent when the client connects.
  void start() { server_.start(); }
  /// Takes bytes from the client that arrived at `now_ns`. After drop_after
  /// data bytes the rest is ignored.
  void receive(std::span<const std::uint8_t> bytes, std::int64_t now_ns);
  /// Sends what has become due by `now_ns`.
  void advance(std::int64_t now_ns);
  /// When advance() has something to send next; nothing when nothing waits.
  std::optional<std::int64_t> next_deadline() const;
  /// Bytes for the client; the caller sends them and clears the vector.
  std::vector<std::uint8_t>& output() { return server_.output(); }
  /// True once drop_after data bytes have arrived: the caller then closes.
  bool wants_to_drop() const { return dropping_; }

  /// The radio's CTS line as it is, whether reported yet or not.
  bool cts_asserted() const;
  const PortSettings& settings() const { return server_.settings(); }

  /// Ends the session and gives its report; the session takes nothing more.
  SessionReport finish(SessionEnd end);

 private:
  void on_data(std::span<const std::uint8_t> bytes) override;
  void on_telnet_fault(TelnetFault fault) override;
  void on_short_baud_rate() override;

  void take_byte(std::uint8_t value);
  void check_gap(double gap_ms, const char* what);
  void add_fault(std::string text);

  RadioOptions options_;
  ComPortServer server_;
  bool dropping_ = false;
  bool finished_ = false;
  std::int64_t now_ns_ = 0;
  std::optional<std::int64_t> last_byte_ns_;
  std::optional<std::int64_t> next_switch_ns_;  // the next turn of CTS (cts_switch_ms)
  SessionReport report_;
  std::size_t faults_not_kept_ = 0;
  std::size_t gaps_too_short_ = 0;
  std::size_t stray_bytes_ = 0;  // not 0x55 before the wake-up
  std::size_t extra_bytes_ = 0;  // after what the mode expects
  bool dtr_fault_ = false;
  bool rts_fault_ = false;
};

}  // namespace chprg

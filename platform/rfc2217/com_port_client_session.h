// The client's side of a serial port reached over Telnet with the
// COM-PORT-OPTION: the open's negotiation, the data, the modem state and the
// close, as rules without I/O. Bytes from the server and the time go in;
// bytes for the server and the next deadline come out. The caller owns the
// connection: it sends output(), feeds what arrives to receive(), calls
// advance() when deadline() has come, and reports a broken connection with
// connection_lost().
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/host_error.h"
#include "platform/rfc2217/expected_answers.h"
#include "platform/rfc2217/option_negotiation.h"
#include "platform/rfc2217/telnet_parser.h"
#include "platform/serial_device.h"

namespace chprg {

/// One session, from the connection's first byte to its close. Times are
/// nanoseconds on one monotonic clock of the caller's choice.
///
/// The open: BINARY and SUPPRESS-GO-AHEAD are asked for both ways (a server
/// that declines them still carries the bytes) and COM-PORT-OPTION offered.
/// Once the server agrees to it, the line settings go out: the baud rate,
/// data size, parity, stop size, no flow control, DTR on, RTS as the settings
/// say, every modem-state change asked for (mask 0xFF), the server's received
/// data purged, and the current modem state asked for. The port is open when
/// the server has confirmed the baud rate, data size, parity, stop size and
/// flow control with the values asked; the answers to DTR, RTS, the mask and
/// the purge are taken when they come and never waited for. The open fails
/// with operation_not_supported when the server refuses COM-PORT-OPTION,
/// invalid_argument when it answers a setting with another value, and
/// timed_out when the open deadline passes first (the option not agreed or
/// a setting not confirmed).
///
/// Modem state: every NOTIFY-MODEMSTATE from the server updates the latest
/// state. A question (ask_modem_state) is open until a state arrives or
/// modem_state_answer_ns pass; once a question went unanswered, the server is
/// taken for one that does not answer them, and later questions are sent
/// but not waited for, until it answers one.
class ComPortClientSession : private TelnetEvents {
 public:
  static constexpr std::int64_t modem_state_answer_ns = 500'000'000;
  static constexpr std::int64_t close_answer_ns = 1'000'000'000;
  /// While waiting for CTS to be released, the state is asked again this
  /// long after each answer that still shows it asserted.
  static constexpr std::int64_t ask_again_ns = 20'000'000;

  enum class OpenState : std::uint8_t { agreeing, configuring, open, failed };

  /// Starts the open; the Telnet options are in output() at once.
  ComPortClientSession(const LineSettings& settings, std::int64_t now_ns,
                       std::int64_t open_deadline_ns);

  // Input.
  /// Bytes from the server, in pieces of any size.
  void receive(std::span<const std::uint8_t> bytes, std::int64_t now_ns);
  /// The time now; what was waited for until a deadline that has passed
  /// is given up.
  void advance(std::int64_t now_ns);
  /// The connection is gone (`reason`): the open fails with it, every wait
  /// ends, and nothing more goes out.
  void connection_lost(HostError reason);

  // Output.
  /// Bytes for the server, in order.
  std::span<const std::uint8_t> output() const { return output_; }
  /// The first `count` bytes of output() have been sent.
  void output_sent(std::size_t count);
  /// When advance() is due next; nothing while nothing is waited for.
  std::optional<std::int64_t> deadline() const;

  // State.
  OpenState open_state() const { return open_state_; }
  bool opening() const {
    return open_state_ == OpenState::agreeing || open_state_ == OpenState::configuring;
  }
  /// Why the open failed or the connection was lost; no_host_error otherwise.
  HostError failure() const { return failure_; }
  /// The reason given to connection_lost(); no_host_error while connected.
  HostError lost() const { return lost_; }

  // The open port.
  /// Appends one data byte (0xFF doubled) to output(). Ignored unless open.
  void send_data(std::uint8_t value);

  /// Asks the server for the current modem state.
  void ask_modem_state(std::int64_t now_ns);
  /// True while a question is waited for.
  bool awaiting_modem_state() const { return question_deadline_.has_value(); }
  /// Waits until a modem state shows CTS negated or `bound_ns` pass: asks
  /// now, and again after each answer that shows CTS still asserted.
  void await_cts_release(std::int64_t now_ns, std::int64_t bound_ns);
  bool awaiting_cts_release() const { return release_deadline_.has_value(); }
  /// CTS in the latest modem state; false before the server reported one.
  bool cts_asserted() const;
  /// The latest modem state (the upper four bits are the lines); nothing
  /// before the server reported one.
  std::optional<std::uint8_t> modem_state() const { return modem_state_; }
  /// How many modem states the server has reported.
  std::uint64_t modem_states_seen() const { return modem_states_seen_; }

  /// A modem state as it arrived.
  struct ModemStateReport {
    std::uint8_t state = 0;
    std::int64_t at_ns = 0;  // the time given with the bytes that carried it
  };
  /// Keeps every modem state from now on, each with its time, up to `most`
  /// not yet taken (the oldest give way), for a watch that shows each one.
  void keep_modem_states(std::size_t most);
  /// The states kept since the last call, oldest first.
  std::vector<ModemStateReport> take_modem_states();

  /// Asks for DTR off; the close waits for the answer until close_answer_ns
  /// pass. Nothing is asked on a connection that is lost.
  void start_close(std::int64_t now_ns);
  bool closing() const { return close_deadline_.has_value(); }

 private:
  void on_data(std::span<const std::uint8_t>) override {}  // the radio's bytes are never read
  void on_negotiation(std::uint8_t verb, std::uint8_t option) override;
  void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override;

  void send_command(std::uint8_t command, std::span<const std::uint8_t> value = {});
  void expect(std::uint8_t command, std::span<const std::uint8_t> value,
              ExpectedAnswers::Need need);
  void send_line_settings();
  void take_modem_state(std::uint8_t state);
  void settle_open();
  void fail(HostError reason);

  LineSettings settings_;
  std::int64_t now_ns_;
  std::int64_t open_deadline_ns_;
  OpenState open_state_ = OpenState::agreeing;
  HostError failure_ = no_host_error;
  HostError lost_ = no_host_error;

  TelnetParser parser_;
  OptionNegotiation options_;
  ExpectedAnswers expected_;
  bool com_port_spoken_ = false;
  bool setting_refused_ = false;
  std::vector<std::uint8_t> output_;

  std::optional<std::uint8_t> modem_state_;
  std::uint64_t modem_states_seen_ = 0;
  std::size_t most_kept_ = 0;
  std::vector<ModemStateReport> kept_;
  std::optional<std::int64_t> question_deadline_;
  bool questions_unanswered_ = false;
  std::optional<std::int64_t> release_deadline_;
  std::optional<std::int64_t> ask_again_at_;
  std::optional<std::int64_t> close_deadline_;
};

}  // namespace chprg

// The server's side of a COM-PORT-OPTION session as a script, without I/O:
// bytes from the client in, the server's bytes out. A real server's habits
// are switched on one by one: answers out of order, missing or different,
// junk around every answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/rfc2217/telnet_parser.h"

namespace chprg::testing {

using Bytes = std::vector<std::uint8_t>;

/// The COM-PORT-OPTION commands (code, value) with which a client opens the
/// radio's port, in the order they go out: 4800 baud, 8N1, no flow control,
/// DTR on, RTS off, every modem line watched, input purged, CTS asked for.
const std::vector<Bytes>& opening_commands();

/// How the server behaves; the defaults are a well-behaved server.
struct ComPortServerScript {
  bool silent = false;         // answers nothing at all
  bool agree_com_port = true;  // DO COM-PORT-OPTION (else DONT)
  /// SET-BAUDRATE, SET-DATASIZE, SET-PARITY and SET-STOPSIZE answered.
  bool answer_line_settings = true;
  std::optional<std::uint8_t> never_answered;  // this one command is never answered
  std::optional<std::uint32_t> baud_answer;    // SET-BAUDRATE answered with this rate
  std::optional<std::uint8_t> flow_answer;     // SET-CONTROL "no flow control" answered so
  bool fixed_control_answer = false;           // every SET-CONTROL answered 1, as some servers do
  bool answer_dtr_rts = true;                  // SET-CONTROL DTR and RTS echoed
  bool answer_mask = true;
  bool answer_purge = true;
  bool answer_modem_requests = true;
  bool report_modem_state = true;  // false: never a NOTIFY-MODEMSTATE, asked or not
  bool reverse_answers = false;    // answers held back and sent in reverse order at the purge
  bool flood = false;              // junk data and overlong subnegotiations with every answer
};

/// What the server saw.
struct ComPortServerRecord {
  std::vector<Bytes> commands;  // COM-PORT-OPTION payloads: code, value
  Bytes data;
  int modem_requests = 0;
};

class ScriptedComPortServer : private TelnetEvents {
 public:
  explicit ScriptedComPortServer(ComPortServerScript script);

  /// What the server says when the connection opens.
  Bytes greeting();
  /// Takes the client's bytes; returns the server's answers.
  Bytes receive(std::span<const std::uint8_t> bytes);
  /// Sets the radio's CTS; returns the notification of a change.
  Bytes set_cts(bool asserted);
  bool cts() const { return cts_; }

  const ComPortServerRecord& record() const { return record_; }

 private:
  void on_data(std::span<const std::uint8_t> bytes) override;
  void on_negotiation(std::uint8_t verb, std::uint8_t option) override;
  void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override;

  void put(const Bytes& bytes);
  void answer(std::uint8_t code, std::span<const std::uint8_t> value);
  void notify(std::uint8_t deltas);

  ComPortServerScript script_;
  TelnetParser parser_;
  bool cts_ = true;
  Bytes out_;
  std::vector<Bytes> held_;
  ComPortServerRecord record_;
};

}  // namespace chprg::testing

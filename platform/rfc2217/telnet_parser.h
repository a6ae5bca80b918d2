// An incremental reader of the bytes that arrive on a Telnet connection.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace chprg {

/// What went wrong in the incoming stream. None of these stops the parser:
/// the offending piece is dropped and reading goes on.
enum class TelnetFault {
  subnegotiation_too_long,  // more payload than the parser keeps; dropped at its IAC SE
  subnegotiation_cut_off,   // a command other than IAC SE inside a subnegotiation
  stray_end,                // IAC SE outside a subnegotiation
};

/// Receives what the parser finds, in stream order.
class TelnetEvents {
 public:
  virtual ~TelnetEvents() = default;

  /// Data bytes, with IAC IAC already read as one 0xFF.
  virtual void on_data(std::span<const std::uint8_t> bytes) = 0;
  /// IAC WILL / WONT / DO / DONT `option`.
  virtual void on_negotiation(std::uint8_t verb, std::uint8_t option) = 0;
  /// IAC SB `option` `payload` IAC SE, with the doubled 0xFF of the payload
  /// undone. The payload is valid only during the call.
  virtual void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) = 0;
  /// Any other command: IAC NOP, IAC GA, IAC BRK, and bytes with no meaning.
  virtual void on_command(std::uint8_t /*command*/) {}
  virtual void on_fault(TelnetFault /*fault*/) {}
};

/// Splits a byte stream into data, commands and subnegotiations. Bytes may
/// arrive in pieces of any size, split anywhere. Memory is fixed: a
/// subnegotiation longer than max_subnegotiation payload bytes is read to
/// its end and dropped; a subnegotiation cut off by another command is
/// dropped and the command is taken as such. Data inside an unterminated
/// subnegotiation is swallowed until its end, as the protocol says.
class TelnetParser {
 public:
  /// Payload bytes kept of one subnegotiation (option byte not counted).
  static constexpr std::size_t max_subnegotiation = 256;

  void feed(std::span<const std::uint8_t> bytes, TelnetEvents& events);

 private:
  enum class State { data, command, negotiation, sb_option, sb_data, sb_command };

  void take_command(std::uint8_t byte, TelnetEvents& events);

  State state_ = State::data;
  std::uint8_t verb_ = 0;
  std::uint8_t sb_option_ = 0;
  bool sb_overflow_ = false;
  std::size_t sb_length_ = 0;
  std::array<std::uint8_t, max_subnegotiation> sb_payload_{};
};

}  // namespace chprg

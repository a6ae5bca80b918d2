#include "platform/rfc2217/telnet_parser.h"

#include "platform/rfc2217/telnet_codes.h"

namespace chprg {

void TelnetParser::take_command(std::uint8_t byte, TelnetEvents& events) {
  using namespace telnet;
  if (byte == iac) {
    static constexpr std::uint8_t escaped[] = {iac};
    events.on_data(escaped);
    state_ = State::data;
  } else if (is_negotiation_verb(byte)) {
    verb_ = byte;
    state_ = State::negotiation;
  } else if (byte == sb) {
    state_ = State::sb_option;
  } else if (byte == se) {
    events.on_fault(TelnetFault::stray_end);
    state_ = State::data;
  } else {
    events.on_command(byte);
    state_ = State::data;
  }
}

void TelnetParser::feed(std::span<const std::uint8_t> bytes, TelnetEvents& events) {
  using namespace telnet;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t byte = bytes[i];
    switch (state_) {
      case State::data: {
        // Hand over the whole run of plain data at once.
        std::size_t end = i;
        while (end < bytes.size() && bytes[end] != iac) ++end;
        if (end > i) events.on_data(bytes.subspan(i, end - i));
        if (end < bytes.size()) state_ = State::command;
        i = end + 1;
        continue;
      }
      case State::command:
        take_command(byte, events);
        break;
      case State::negotiation:
        events.on_negotiation(verb_, byte);
        state_ = State::data;
        break;
      case State::sb_option:
        sb_option_ = byte;
        sb_length_ = 0;
        sb_overflow_ = false;
        state_ = State::sb_data;
        break;
      case State::sb_data:
        if (byte == iac) {
          state_ = State::sb_command;
        } else if (sb_length_ < sb_payload_.size()) {
          sb_payload_[sb_length_++] = byte;
        } else {
          sb_overflow_ = true;
        }
        break;
      case State::sb_command:
        if (byte == iac) {
          if (sb_length_ < sb_payload_.size()) {
            sb_payload_[sb_length_++] = iac;
          } else {
            sb_overflow_ = true;
          }
          state_ = State::sb_data;
        } else if (byte == se) {
          state_ = State::data;
          if (sb_overflow_) {
            events.on_fault(TelnetFault::subnegotiation_too_long);
          } else {
            events.on_subnegotiation(sb_option_,
                                     std::span<const std::uint8_t>(sb_payload_.data(), sb_length_));
          }
        } else {
          events.on_fault(TelnetFault::subnegotiation_cut_off);
          take_command(byte, events);
        }
        break;
    }
    ++i;
  }
}

}  // namespace chprg

#include "platform/rfc2217/option_negotiation.h"

#include "platform/rfc2217/telnet_codes.h"
#include "platform/rfc2217/telnet_encoder.h"

namespace chprg {

OptionNegotiation::OptionNegotiation(std::initializer_list<std::uint8_t> local,
                                     std::initializer_list<std::uint8_t> remote) {
  for (const std::uint8_t option : local) local_[option].accepted = true;
  for (const std::uint8_t option : remote) remote_[option].accepted = true;
}

void OptionNegotiation::request_local(std::uint8_t option, std::vector<std::uint8_t>& out) {
  Side& side = local_[option];
  side.accepted = true;
  if (side.state != State::no) return;
  side.state = State::asked;
  side.refused = false;
  append_negotiation(out, telnet::will, option);
}

void OptionNegotiation::request_remote(std::uint8_t option, std::vector<std::uint8_t>& out) {
  Side& side = remote_[option];
  side.accepted = true;
  if (side.state != State::no) return;
  side.state = State::asked;
  side.refused = false;
  append_negotiation(out, telnet::do_, option);
}

void OptionNegotiation::request_transparent_stream(std::vector<std::uint8_t>& out) {
  request_local(telnet::option::binary, out);
  request_remote(telnet::option::binary, out);
  request_local(telnet::option::suppress_go_ahead, out);
  request_remote(telnet::option::suppress_go_ahead, out);
}

void OptionNegotiation::take_yes(Side& side, std::uint8_t agree, std::uint8_t refuse,
                                 std::uint8_t option, std::vector<std::uint8_t>& out) {
  switch (side.state) {
    case State::no:
      if (side.accepted) {
        side.state = State::yes;
        append_negotiation(out, agree, option);
      } else {
        append_negotiation(out, refuse, option);
      }
      break;
    case State::asked:  // the answer to this side's request
      side.state = State::yes;
      break;
    case State::yes:
      break;
  }
}

void OptionNegotiation::take_no(Side& side, std::uint8_t confirm, std::uint8_t option,
                                std::vector<std::uint8_t>& out) {
  switch (side.state) {
    case State::no:
      break;
    case State::asked:
      side.state = State::no;
      side.refused = true;
      break;
    case State::yes:  // the peer stops: confirm it
      side.state = State::no;
      append_negotiation(out, confirm, option);
      break;
  }
}

void OptionNegotiation::receive(std::uint8_t verb, std::uint8_t option,
                                std::vector<std::uint8_t>& out) {
  using namespace telnet;
  switch (verb) {
    case will:
      take_yes(remote_[option], do_, dont, option, out);
      break;
    case wont:
      take_no(remote_[option], dont, option, out);
      break;
    case do_:
      take_yes(local_[option], will, wont, option, out);
      break;
    case dont:
      take_no(local_[option], wont, option, out);
      break;
    default:
      break;
  }
}

}  // namespace chprg

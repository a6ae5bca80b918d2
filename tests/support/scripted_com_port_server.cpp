#include "tests/support/scripted_com_port_server.h"

#include "platform/rfc2217/com_port_option.h"
#include "platform/rfc2217/telnet_codes.h"
#include "platform/rfc2217/telnet_encoder.h"

namespace chprg::testing {

namespace cmd = com_port::command;

const std::vector<Bytes>& opening_commands() {
  static const std::vector<Bytes> commands = {
      {cmd::set_baudrate, 0x00, 0x00, 0x12, 0xC0},
      {cmd::set_datasize, 8},
      {cmd::set_parity, com_port::parity::none},
      {cmd::set_stopsize, com_port::stop_size::one},
      {cmd::set_control, com_port::control::no_flow_control},
      {cmd::set_control, com_port::control::dtr_on},
      {cmd::set_control, com_port::control::rts_off},
      {cmd::set_modemstate_mask, 0xFF},
      {cmd::purge_data, com_port::purge::receive},
      {cmd::notify_modemstate},
  };
  return commands;
}

ScriptedComPortServer::ScriptedComPortServer(ComPortServerScript script) : script_(script) {}

Bytes ScriptedComPortServer::greeting() {
  if (script_.silent) return {};
  Bytes hello;
  append_negotiation(hello, telnet::will, telnet::option::binary);
  append_negotiation(hello, telnet::do_, telnet::option::binary);
  return hello;
}

Bytes ScriptedComPortServer::receive(std::span<const std::uint8_t> bytes) {
  parser_.feed(bytes, *this);
  Bytes out;
  out.swap(out_);
  return out;
}

Bytes ScriptedComPortServer::set_cts(bool asserted) {
  if (asserted != cts_) {
    cts_ = asserted;
    notify(com_port::modem::delta_clear_to_send);
  }
  Bytes out;
  out.swap(out_);
  return out;
}

void ScriptedComPortServer::put(const Bytes& bytes) {
  if (script_.flood) {
    Bytes junk(3000, 0x41);
    junk.insert(junk.end(), {telnet::iac, telnet::sb, 44, 7});
    junk.insert(junk.end(), 600, 0x10);
    junk.insert(junk.end(), {telnet::iac, telnet::se, telnet::iac, telnet::nop});
    out_.insert(out_.end(), junk.begin(), junk.end());
  }
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void ScriptedComPortServer::answer(std::uint8_t code, std::span<const std::uint8_t> value) {
  Bytes out;
  com_port::append_com_port_command(out, com_port::server_code(code), value);
  if (script_.reverse_answers) {
    held_.insert(held_.begin(), out);
  } else {
    put(out);
  }
}

void ScriptedComPortServer::notify(std::uint8_t deltas) {
  if (script_.silent || !script_.report_modem_state) return;
  Bytes out;
  const std::uint8_t state =
      static_cast<std::uint8_t>((cts_ ? com_port::modem::clear_to_send : 0) | deltas);
  com_port::append_com_port_command(out, com_port::server_code(cmd::notify_modemstate),
                                    Bytes{state});
  put(out);
}

void ScriptedComPortServer::on_data(std::span<const std::uint8_t> bytes) {
  record_.data.insert(record_.data.end(), bytes.begin(), bytes.end());
}

void ScriptedComPortServer::on_negotiation(std::uint8_t verb, std::uint8_t option) {
  if (script_.silent) return;
  Bytes out;
  if (verb == telnet::will && option == telnet::option::com_port_option) {
    append_negotiation(out, script_.agree_com_port ? telnet::do_ : telnet::dont, option);
    put(out);
    if (script_.agree_com_port) notify(0);
    return;
  }
  if (verb == telnet::will || verb == telnet::do_) {
    const bool known =
        option == telnet::option::binary || option == telnet::option::suppress_go_ahead;
    if (!known) {
      append_negotiation(out, verb == telnet::will ? telnet::dont : telnet::wont, option);
    } else if (verb == telnet::do_ && option == telnet::option::suppress_go_ahead) {
      append_negotiation(out, telnet::will, option);
    } else if (verb == telnet::will && option == telnet::option::suppress_go_ahead) {
      append_negotiation(out, telnet::do_, option);
    }
  }
  if (!out.empty()) put(out);
}

void ScriptedComPortServer::on_subnegotiation(std::uint8_t option,
                                              std::span<const std::uint8_t> payload) {
  if (option != telnet::option::com_port_option || payload.empty()) return;
  record_.commands.emplace_back(payload.begin(), payload.end());
  const std::uint8_t code = payload[0];
  if (code == cmd::notify_modemstate) ++record_.modem_requests;
  if (script_.silent || (script_.never_answered && *script_.never_answered == code)) return;
  const auto value = payload.subspan(1);
  switch (code) {
    case cmd::set_baudrate:
      if (!script_.answer_line_settings) break;
      if (script_.baud_answer) {
        answer(code, com_port::baud_rate_value(*script_.baud_answer));
      } else {
        answer(code, value);
      }
      break;
    case cmd::set_datasize:
    case cmd::set_parity:
    case cmd::set_stopsize:
      if (script_.answer_line_settings) answer(code, value);
      break;
    case cmd::set_control: {
      const bool flow = !value.empty() && value[0] == com_port::control::no_flow_control;
      if (script_.fixed_control_answer) {
        answer(code, Bytes{com_port::control::no_flow_control});
      } else if (flow && script_.flow_answer) {
        answer(code, Bytes{*script_.flow_answer});
      } else if (flow || script_.answer_dtr_rts) {
        answer(code, value);
      }
      break;
    }
    case cmd::set_modemstate_mask:
      if (script_.answer_mask) answer(code, value);
      break;
    case cmd::notify_modemstate:
      if (script_.answer_modem_requests) notify(0);
      break;
    case cmd::purge_data:
      if (script_.answer_purge) answer(code, value);
      for (const Bytes& held : held_) put(held);
      held_.clear();
      break;
    default:
      answer(code, value);
      break;
  }
}

}  // namespace chprg::testing

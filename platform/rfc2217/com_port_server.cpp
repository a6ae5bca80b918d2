#include "platform/rfc2217/com_port_server.h"

#include "platform/rfc2217/com_port_option.h"
#include "platform/rfc2217/telnet_codes.h"

namespace chprg {
namespace {

namespace cmd = com_port::command;
namespace ctl = com_port::control;
namespace modem = com_port::modem;
using telnet::option::binary;
using telnet::option::com_port_option;
using telnet::option::suppress_go_ahead;

/// The delta bits of a change from `before` to `after`: one per line that
/// changed, and for the ring indicator only its trailing edge.
std::uint8_t deltas_between(std::uint8_t before, std::uint8_t after) {
  const auto changed = static_cast<std::uint8_t>(before ^ after);
  std::uint8_t deltas = 0;
  if (changed & modem::carrier_detect) deltas |= modem::delta_carrier_detect;
  if (changed & modem::data_set_ready) deltas |= modem::delta_data_set_ready;
  if (changed & modem::clear_to_send) deltas |= modem::delta_clear_to_send;
  if ((before & modem::ring_indicator) && !(after & modem::ring_indicator)) {
    deltas |= modem::trailing_edge_ring;
  }
  return deltas;
}

}  // namespace

ComPortServer::ComPortServer(Options options, ComPortServerEvents& events)
    : options_(std::move(options)),
      events_(events),
      telnet_options_({binary, suppress_go_ahead, com_port_option},
                      {binary, suppress_go_ahead, com_port_option}),
      levels_(static_cast<std::uint8_t>(options_.modem_levels & 0xF0)),
      reported_levels_(levels_) {}

void ComPortServer::start() {
  telnet_options_.request_transparent_stream(output_);
  telnet_options_.request_remote(com_port_option, output_);
}

void ComPortServer::receive(std::span<const std::uint8_t> bytes, std::int64_t now_ns) {
  advance(now_ns);
  parser_.feed(bytes, *this);
}

void ComPortServer::set_modem_levels(std::uint8_t levels, std::int64_t now_ns) {
  levels = static_cast<std::uint8_t>(levels & 0xF0);
  if (levels == levels_) return;
  const std::uint8_t deltas = deltas_between(levels_, levels);
  levels_ = levels;
  if (options_.modem_state_delay_ns <= 0) {
    report_change(deltas);
    return;
  }
  pending_deltas_ |= deltas;
  if (!report_due_ns_) report_due_ns_ = now_ns + options_.modem_state_delay_ns;
}

void ComPortServer::advance(std::int64_t now_ns) {
  if (!report_due_ns_ || now_ns < *report_due_ns_) return;
  report_due_ns_.reset();
  const std::uint8_t deltas = pending_deltas_;
  pending_deltas_ = 0;
  report_change(deltas);
}

void ComPortServer::on_fault(TelnetFault fault) {
  events_.on_telnet_fault(fault);
}

void ComPortServer::on_data(std::span<const std::uint8_t> bytes) {
  events_.on_data(bytes);
}

void ComPortServer::agree() {
  if (com_port_agreed_) return;
  com_port_agreed_ = true;
  answer_modem_state();  // the client learns the state at once
}

void ComPortServer::on_negotiation(std::uint8_t verb, std::uint8_t option) {
  telnet_options_.receive(verb, option, output_);
  if (telnet_options_.remote_enabled(com_port_option) ||
      telnet_options_.local_enabled(com_port_option)) {
    agree();
  }
}

void ComPortServer::on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) {
  if (option != com_port_option || payload.empty()) return;  // other options: nothing to say
  agree();  // a client that speaks the option has taken it
  take_command(payload[0], payload.subspan(1));
}

void ComPortServer::report_change(std::uint8_t deltas) {
  reported_levels_ = levels_;  // polled now, whether the client hears it or not
  send_modem_state(levels_, deltas, false);
}

void ComPortServer::answer_modem_state() {
  send_modem_state(options_.answers == ModemStateAnswers::live ? levels_ : reported_levels_, 0,
                   true);
}

void ComPortServer::send_modem_state(std::uint8_t levels, std::uint8_t deltas, bool always) {
  if (!com_port_agreed_) return;
  const auto masked = static_cast<std::uint8_t>((levels | deltas) & settings_.modem_mask);
  // With a mask of 0x10 alone, CTS going low is never reported.
  if (!always && masked == 0) return;
  answer(cmd::notify_modemstate, masked);
}

void ComPortServer::answer(std::uint8_t command, std::span<const std::uint8_t> value) {
  com_port::append_com_port_command(output_, com_port::server_code(command), value);
}

void ComPortServer::answer(std::uint8_t command, std::uint8_t value) {
  answer(command, std::span<const std::uint8_t>(&value, 1));
}

void ComPortServer::take_command(std::uint8_t code, std::span<const std::uint8_t> value) {
  const auto first = [&]() -> std::optional<std::uint8_t> {
    if (value.empty()) return std::nullopt;
    return value[0];
  };
  switch (code) {
    case cmd::signature:
      if (value.empty()) {
        answer(cmd::signature, std::span<const std::uint8_t>(
                                   reinterpret_cast<const std::uint8_t*>(options_.signature.data()),
                                   options_.signature.size()));
      }
      break;
    case cmd::set_baudrate: {
      const auto baud = com_port::read_baud_rate(value);
      if (!baud) {
        events_.on_short_baud_rate();
      } else if (*baud != 0) {
        settings_.baud = *baud;
        settings_.set_by_client = true;
      }
      answer(cmd::set_baudrate, com_port::baud_rate_value(settings_.baud));
      break;
    }
    case cmd::set_datasize:
      if (const auto v = first(); v && *v >= 5 && *v <= 8) {
        settings_.data_size = *v;
        settings_.set_by_client = true;
      }
      answer(cmd::set_datasize, settings_.data_size);
      break;
    case cmd::set_parity:
      if (const auto v = first(); v && *v >= 1 && *v <= 5) {
        settings_.parity = *v;
        settings_.set_by_client = true;
      }
      answer(cmd::set_parity, settings_.parity);
      break;
    case cmd::set_stopsize:
      if (const auto v = first(); v && *v >= 1 && *v <= 3) {
        settings_.stop_size = *v;
        settings_.set_by_client = true;
      }
      answer(cmd::set_stopsize, settings_.stop_size);
      break;
    case cmd::set_control:
      if (const auto v = first()) take_control(*v);
      break;
    case cmd::notify_linestate:
      answer(cmd::notify_linestate, std::uint8_t{0});
      break;
    case cmd::notify_modemstate:  // the client asks
      answer_modem_state();
      break;
    case cmd::set_linestate_mask:
      if (const auto v = first()) answer(cmd::set_linestate_mask, *v);
      break;
    case cmd::set_modemstate_mask:
      if (const auto v = first()) {
        settings_.modem_mask = *v;
        answer(cmd::set_modemstate_mask, *v);
        answer_modem_state();
      }
      break;
    case cmd::purge_data:
      if (const auto v = first(); v && *v >= 1 && *v <= 3) answer(cmd::purge_data, *v);
      break;
    default:  // flow suspend / resume, unknown commands: nothing to answer
      break;
  }
}

void ComPortServer::take_control(std::uint8_t value) {
  switch (value) {
    case ctl::request_flow:
      answer(cmd::set_control, settings_.flow);
      break;
    case ctl::request_inbound_flow:
      answer(cmd::set_control, settings_.inbound_flow);
      break;
    case ctl::no_flow_control:
    case ctl::xon_xoff:
    case ctl::hardware_flow:
    case ctl::dcd_flow:
    case ctl::dtr_flow:
    case ctl::dsr_flow:
      settings_.flow = value;
      answer(cmd::set_control, value);
      break;
    case ctl::inbound_no_flow_control:
    case ctl::inbound_xon_xoff:
    case ctl::inbound_hardware_flow:
      settings_.inbound_flow = value;
      answer(cmd::set_control, value);
      break;
    case ctl::request_break:
      answer(cmd::set_control, settings_.break_on ? ctl::break_on : ctl::break_off);
      break;
    case ctl::break_on:
    case ctl::break_off:
      settings_.break_on = value == ctl::break_on;
      answer(cmd::set_control, value);
      break;
    case ctl::request_dtr:
      answer(cmd::set_control, settings_.dtr ? ctl::dtr_on : ctl::dtr_off);
      break;
    case ctl::dtr_on:
    case ctl::dtr_off:
      settings_.dtr = value == ctl::dtr_on;
      answer(cmd::set_control, value);
      break;
    case ctl::request_rts:
      answer(cmd::set_control, settings_.rts ? ctl::rts_on : ctl::rts_off);
      break;
    case ctl::rts_on:
    case ctl::rts_off:
      settings_.rts = value == ctl::rts_on;
      answer(cmd::set_control, value);
      break;
    default:
      break;
  }
}

}  // namespace chprg

#include "tools/radio/radio_emulator.h"

#include <algorithm>
#include <cstdio>

#include "platform/rfc2217/com_port_option.h"
#include "platform/rfc2217/telnet_codes.h"
#include "platform/rfc2217/telnet_encoder.h"
#include "tools/image/image_decoder.h"

namespace chprg {
namespace {

namespace cmd = com_port::command;
namespace ctl = com_port::control;
using telnet::option::binary;
using telnet::option::com_port_option;
using telnet::option::suppress_go_ahead;

constexpr std::uint8_t wake_up_byte = 0x55;
constexpr std::size_t wake_up_count = 2;
constexpr std::uint32_t radio_baud = 4800;
constexpr char signature[] = "chprg-radio";

std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

const char* parity_name(std::uint8_t code) {
  switch (code) {
    case com_port::parity::none:
      return "none";
    case com_port::parity::odd:
      return "odd";
    case com_port::parity::even:
      return "even";
    case com_port::parity::mark:
      return "mark";
    case com_port::parity::space:
      return "space";
    default:
      return "unknown";
  }
}

const char* stop_name(std::uint8_t code) {
  switch (code) {
    case com_port::stop_size::one:
      return "1 stop bit";
    case com_port::stop_size::two:
      return "2 stop bits";
    case com_port::stop_size::one_and_a_half:
      return "1.5 stop bits";
    default:
      return "unknown stop bits";
  }
}

const char* flow_name(std::uint8_t code) {
  switch (code) {
    case ctl::no_flow_control:
      return "none";
    case ctl::xon_xoff:
      return "XON/XOFF";
    case ctl::hardware_flow:
      return "RTS/CTS";
    case ctl::dcd_flow:
      return "DCD";
    case ctl::dtr_flow:
      return "DTR";
    case ctl::dsr_flow:
      return "DSR";
    default:
      return "unknown";
  }
}

const char* mode_name(RadioMode mode) {
  switch (mode) {
    case RadioMode::ready:
      return "ready";
    case RadioMode::off:
      return "off";
    case RadioMode::deaf:
      return "deaf";
  }
  return "?";
}

const char* end_text(SessionEnd end) {
  switch (end) {
    case SessionEnd::client_closed:
      return "the client closed the connection";
    case SessionEnd::dropped:
      return "the emulator dropped the connection, as asked";
    case SessionEnd::idle:
      return "the client went silent; the emulator closed the connection";
    case SessionEnd::client_stalled:
      return "the client did not read the answers; the emulator closed the connection";
    case SessionEnd::connection_error:
      return "the connection broke";
  }
  return "?";
}

std::string describe_line(const PortSettings& s) {
  return format("%u baud, %u data bits, parity %s, %s, flow control %s",
                static_cast<unsigned>(s.baud), static_cast<unsigned>(s.data_size),
                parity_name(s.parity), stop_name(s.stop_size), flow_name(s.flow));
}

bool line_is_radios(const PortSettings& s) {
  return s.baud == radio_baud && s.data_size == 8 && s.parity == com_port::parity::none &&
         s.stop_size == com_port::stop_size::one;
}

}  // namespace

double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

RadioSession::RadioSession(const RadioOptions& options, std::string peer)
    : options_(options),
      telnet_options_({binary, suppress_go_ahead, com_port_option},
                      {binary, suppress_go_ahead, com_port_option}),
      cts_(options.mode != RadioMode::off) {
  report_.mode = options.mode;
  report_.peer = std::move(peer);
  report_.min_gap_ms = options.min_gap_ms;
  report_.image.bytes.fill(0);
}

void RadioSession::start() {
  telnet_options_.request_local(binary, output_);
  telnet_options_.request_remote(binary, output_);
  telnet_options_.request_local(suppress_go_ahead, output_);
  telnet_options_.request_remote(suppress_go_ahead, output_);
  telnet_options_.request_remote(com_port_option, output_);
}

void RadioSession::receive(std::span<const std::uint8_t> bytes, std::int64_t now_ns) {
  if (finished_ || dropping_) return;
  now_ns_ = now_ns;
  parser_.feed(bytes, *this);
}

void RadioSession::add_fault(std::string text) {
  if (report_.faults.size() < max_faults) {
    report_.faults.push_back(std::move(text));
  } else {
    ++faults_not_kept_;
  }
}

void RadioSession::on_fault(TelnetFault fault) {
  switch (fault) {
    case TelnetFault::subnegotiation_too_long:
      add_fault("the client sent a subnegotiation too long to take; it was dropped");
      break;
    case TelnetFault::subnegotiation_cut_off:
      add_fault("the client broke off a subnegotiation with another command");
      break;
    case TelnetFault::stray_end:
      add_fault("the client sent IAC SE outside a subnegotiation");
      break;
  }
}

void RadioSession::on_negotiation(std::uint8_t verb, std::uint8_t option) {
  telnet_options_.receive(verb, option, output_);
  const bool agreed = telnet_options_.remote_enabled(com_port_option) ||
                      telnet_options_.local_enabled(com_port_option);
  if (agreed && !com_port_agreed_) {
    com_port_agreed_ = true;
    notify_modem_state(0, true);  // the client learns the state at once
  }
}

void RadioSession::on_data(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) {
    if (dropping_) return;
    take_byte(b);
  }
}

void RadioSession::check_gap(double gap_ms, const char* what) {
  if (gap_ms >= options_.min_gap_ms) return;
  if (gaps_too_short_++ == 0) {
    add_fault(format("the pause before %s was %.3f ms, under the minimum of %.3f ms", what, gap_ms,
                     options_.min_gap_ms));
  }
}

void RadioSession::take_byte(std::uint8_t value) {
  const std::size_t number = ++report_.bytes_received;
  const std::optional<double> gap_ms =
      last_byte_ns_ ? std::optional<double>(static_cast<double>(now_ns_ - *last_byte_ns_) / 1e6)
                    : std::nullopt;
  last_byte_ns_ = now_ns_;

  if (!report_.had_data) {
    report_.had_data = true;
    report_.settings_at_first_byte = settings_;
    if (!line_is_radios(settings_)) {
      add_fault("the line was not set to 4800 baud 8N1 at the first byte: " +
                describe_line(settings_));
    }
  }
  if (!settings_.dtr && !dtr_fault_) {
    dtr_fault_ = true;
    add_fault(format("DTR was not asserted at byte %zu", number));
  }
  if (settings_.rts && !rts_fault_) {
    rts_fault_ = true;
    add_fault(format("RTS was asserted at byte %zu", number));
  }

  switch (options_.mode) {
    case RadioMode::off:
      ++extra_bytes_;
      break;
    case RadioMode::ready:
    case RadioMode::deaf:
      if (report_.wake_up_bytes < wake_up_count) {
        if (value != wake_up_byte) {
          if (stray_bytes_++ == 0) {
            add_fault(format("byte %zu before the wake-up was 0x%02X, not 0x55", number, value));
          }
          break;
        }
        if (++report_.wake_up_bytes == wake_up_count) {
          if (gap_ms) {
            report_.wake_up_gap_ms = gap_ms;
            check_gap(*gap_ms, "the second wake-up byte");
          }
          if (options_.mode == RadioMode::ready) set_cts(false);  // the radio takes the data
        }
      } else if (options_.mode == RadioMode::ready && report_.image_bytes < image_size) {
        const std::size_t index = report_.image_bytes++;
        report_.image.bytes[index] = value;
        if (index == 0) {
          report_.wake_to_image_ms = gap_ms;
        } else if (gap_ms) {
          report_.image_gaps_ms.push_back(*gap_ms);
          check_gap(*gap_ms, format("image byte %zu", index + 1).c_str());
        }
      } else {
        ++extra_bytes_;
      }
      break;
  }

  if (options_.drop_after && report_.bytes_received >= *options_.drop_after) dropping_ = true;
}

void RadioSession::set_cts(bool asserted) {
  if (cts_ == asserted) return;
  cts_ = asserted;
  notify_modem_state(com_port::modem::delta_clear_to_send, false);
}

void RadioSession::notify_modem_state(std::uint8_t deltas, bool always) {
  if (!com_port_agreed_) return;
  const std::uint8_t levels = cts_ ? com_port::modem::clear_to_send : 0;
  // The state is masked, and a change whose masked state is zero is not
  // reported: with a mask of 0x10 alone, CTS going low is never seen.
  const auto masked = static_cast<std::uint8_t>((levels | deltas) & settings_.modem_mask);
  if (!always && masked == 0) return;
  answer(cmd::notify_modemstate, masked);
}

void RadioSession::answer(std::uint8_t command, std::span<const std::uint8_t> value) {
  com_port::append_com_port_command(output_, com_port::server_code(command), value);
}

void RadioSession::answer(std::uint8_t command, std::uint8_t value) {
  answer(command, std::span<const std::uint8_t>(&value, 1));
}

void RadioSession::on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) {
  if (option != com_port_option || payload.empty()) return;  // other options: nothing to say
  if (!com_port_agreed_) {
    com_port_agreed_ = true;  // a client that speaks the option has taken it
    notify_modem_state(0, true);
  }
  take_com_port(payload[0], payload.subspan(1));
}

void RadioSession::take_com_port(std::uint8_t code, std::span<const std::uint8_t> value) {
  const auto first = [&]() -> std::optional<std::uint8_t> {
    if (value.empty()) return std::nullopt;
    return value[0];
  };
  switch (code) {
    case cmd::signature:
      if (value.empty()) {
        answer(cmd::signature,
               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(signature),
                                             sizeof signature - 1));
      }
      break;
    case cmd::set_baudrate: {
      const auto baud = com_port::read_baud_rate(value);
      if (!baud) {
        add_fault("the client sent SET-BAUDRATE without a 4-byte value");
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
    case cmd::notify_modemstate:  // the client asks for the current state
      notify_modem_state(0, true);
      break;
    case cmd::set_linestate_mask:
      if (const auto v = first()) answer(cmd::set_linestate_mask, *v);
      break;
    case cmd::set_modemstate_mask:
      if (const auto v = first()) {
        settings_.modem_mask = *v;
        answer(cmd::set_modemstate_mask, *v);
        notify_modem_state(0, true);
      }
      break;
    case cmd::purge_data:
      if (const auto v = first(); v && *v >= 1 && *v <= 3) answer(cmd::purge_data, *v);
      break;
    default:  // flow suspend / resume, unknown commands: nothing to answer
      break;
  }
}

void RadioSession::take_control(std::uint8_t value) {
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

SessionReport RadioSession::finish(SessionEnd end) {
  finished_ = true;
  SessionReport report = report_;
  report.end = end;
  report.settings_at_end = settings_;
  report.dtr_at_end = settings_.dtr;
  std::vector<std::string> faults;
  const auto fault = [&](std::string text) { faults.push_back(std::move(text)); };

  const bool dropped = end == SessionEnd::dropped;
  if (end == SessionEnd::idle || end == SessionEnd::client_stalled ||
      end == SessionEnd::connection_error) {
    fault(std::string("the session ended early: ") + end_text(end));
  }
  if (gaps_too_short_ > 1) {
    fault(format("%zu pauses in all were under the minimum of %.3f ms", gaps_too_short_,
                 options_.min_gap_ms));
  }
  if (stray_bytes_ > 1) fault(format("%zu bytes in all came before the wake-up", stray_bytes_));
  switch (options_.mode) {
    case RadioMode::off:
      if (extra_bytes_ > 0) {
        fault(format("%zu bytes arrived while the radio was switched off", extra_bytes_));
      }
      break;
    case RadioMode::deaf:
      if (extra_bytes_ > 0) {
        fault(format("%zu bytes arrived after the wake-up, which the radio ignored", extra_bytes_));
      }
      if (report.wake_up_bytes < wake_up_count && !dropped) {
        fault(format("the wake-up was incomplete: %zu of 2 bytes 0x55", report.wake_up_bytes));
      }
      break;
    case RadioMode::ready:
      if (extra_bytes_ > 0) fault(format("%zu bytes arrived beyond the image", extra_bytes_));
      if (report.wake_up_bytes < wake_up_count) {
        if (!dropped) {
          fault(format("the wake-up was incomplete: %zu of 2 bytes 0x55", report.wake_up_bytes));
        }
      } else if (report.image_bytes < image_size) {
        if (!dropped) {
          fault(
              format("the image was incomplete: %zu of %zu bytes", report.image_bytes, image_size));
        }
      } else {
        const DecodedImage decoded = decode_image(report.image.bytes);
        if (!decoded.frame_intact()) fault("the fixed bytes of the image are wrong");
        for (const DecodedSlot& slot : decoded.slots) {
          if (slot.state != SlotState::stored) continue;
          if (!slot.codes_in_band()) {
            fault(format("slot %d holds a code outside 0xBCDF to 0xBFFF", slot.channel));
          }
          if (!slot.trailer_right()) fault(format("slot %d does not end in 3F 3F", slot.channel));
        }
      }
      break;
  }
  for (std::string& text : faults) {
    if (report.faults.size() < max_faults) {
      report.faults.push_back(std::move(text));
    } else {
      ++faults_not_kept_;
    }
  }
  if (faults_not_kept_ > 0) {
    report.faults.push_back(format("and %zu more faults", faults_not_kept_));
  }
  return report;
}

std::string format_report(const SessionReport& r) {
  std::string out;
  const auto line = [&out](const std::string& text) { out += text + "\n"; };
  line(format("session from %s, radio %s", r.peer.c_str(), mode_name(r.mode)));
  line("ended: " + std::string(end_text(r.end)));
  if (r.had_data) {
    const PortSettings& s = r.settings_at_first_byte;
    line("line settings at the first byte: " + describe_line(s));
    line(format("control lines at the first byte: DTR %s, RTS %s; modem-state mask 0x%02X",
                s.dtr ? "on" : "off", s.rts ? "on" : "off", static_cast<unsigned>(s.modem_mask)));
  } else {
    line("line settings: " + describe_line(r.settings_at_end));
  }
  line(format("DTR at the end: %s", r.dtr_at_end ? "on" : "off"));
  line(format("bytes received: %zu", r.bytes_received));
  if (r.wake_up_gap_ms) {
    line(format("wake-up bytes: %zu, %.3f ms apart", r.wake_up_bytes, *r.wake_up_gap_ms));
  } else {
    line(format("wake-up bytes: %zu", r.wake_up_bytes));
  }
  if (r.mode == RadioMode::ready) {
    line(format("image bytes: %zu of %zu", r.image_bytes, image_size));
    if (r.wake_to_image_ms) {
      line(format("pause from the wake-up to the image: %.3f ms", *r.wake_to_image_ms));
    }
  }
  if (!r.image_gaps_ms.empty()) {
    const auto [lo, hi] = std::minmax_element(r.image_gaps_ms.begin(), r.image_gaps_ms.end());
    double total = 0;
    for (const double g : r.image_gaps_ms) total += g;
    line(
        format("gaps between image bytes: %zu, min %.3f ms, median %.3f ms, max %.3f ms "
               "(minimum allowed %.3f ms)",
               r.image_gaps_ms.size(), *lo, median_of(r.image_gaps_ms), *hi, r.min_gap_ms));
    line(format("image transfer: %.3f s from the first to the last image byte", total / 1000.0));
  }
  if (r.image_bytes > 0) {
    const DecodedImage decoded =
        decode_image(std::span<const std::uint8_t>(r.image.bytes).first(r.image_bytes));
    line("channel table:");
    for (const DecodedSlot& slot : decoded.slots) {
      switch (slot.state) {
        case SlotState::not_received:
          line(format("  slot %d: not received", slot.channel));
          break;
        case SlotState::empty:
          line(format("  slot %d: empty", slot.channel));
          break;
        case SlotState::stored:
          line(format("  slot %d: %.3f MHz  %.3f MHz  (0x%04X 0x%04X)", slot.channel,
                      slot.first_khz() / 1000.0, slot.second_khz() / 1000.0,
                      static_cast<unsigned>(slot.first_code),
                      static_cast<unsigned>(slot.second_code)));
          break;
      }
    }
    if (decoded.complete()) {
      line(std::string("fixed bytes: ") + (decoded.frame_intact() ? "right" : "WRONG"));
    }
  }
  if (r.faults.empty()) {
    line("faults: none");
  } else {
    line(format("faults: %zu", r.faults.size()));
    for (const std::string& f : r.faults) line("  - " + f);
  }
  return out;
}

}  // namespace chprg

#include "tools/radio/radio_session.h"

#include <algorithm>
#include <cmath>

#include "platform/rfc2217/com_port_option.h"
#include "tools/image/image_decoder.h"
#include "tools/radio/format_text.h"

namespace chprg {
namespace {

constexpr std::uint8_t wake_up_byte = radio_4261.wake_up_byte;
constexpr auto wake_up_count = static_cast<std::size_t>(radio_4261.wake_up_bytes);
constexpr std::uint32_t radio_baud = 4800;
constexpr char signature[] = "chprg-radio";

bool line_is_radios(const PortSettings& s) {
  return s.baud == radio_baud && s.data_size == 8 && s.parity == com_port::parity::none &&
         s.stop_size == com_port::stop_size::one;
}

ComPortServer::Options server_options(const RadioOptions& options) {
  ComPortServer::Options server;
  server.signature = signature;
  server.modem_levels = options.mode != RadioMode::off ? com_port::modem::clear_to_send : 0;
  server.modem_state_delay_ns = std::llround(options.cts_delay_ms * 1e6);
  server.answers = options.cts_answers;
  return server;
}

}  // namespace

RadioSession::RadioSession(const RadioOptions& options, std::string peer)
    : options_(options), server_(server_options(options), *this) {
  report_.mode = options.mode;
  report_.peer = std::move(peer);
  report_.min_gap_ms = options.min_gap_ms;
  report_.nominal_gap_ms = options.nominal_gap_ms;
  report_.image.bytes.fill(0);
}

bool RadioSession::cts_asserted() const {
  return (server_.modem_levels() & com_port::modem::clear_to_send) != 0;
}

void RadioSession::receive(std::span<const std::uint8_t> bytes, std::int64_t now_ns) {
  if (finished_ || dropping_) return;
  now_ns_ = now_ns;
  server_.receive(bytes, now_ns);
}

void RadioSession::advance(std::int64_t now_ns) {
  if (finished_) return;
  if (options_.cts_switch_ms > 0) {
    const auto period = std::max<std::int64_t>(1, std::llround(options_.cts_switch_ms * 1e6));
    if (!next_switch_ns_) next_switch_ns_ = now_ns + period;
    while (now_ns >= *next_switch_ns_) {
      server_.set_modem_levels(server_.modem_levels() ^ com_port::modem::clear_to_send, now_ns);
      *next_switch_ns_ += period;
    }
  }
  server_.advance(now_ns);
}

std::optional<std::int64_t> RadioSession::next_deadline() const {
  const std::optional<std::int64_t> report = server_.next_deadline();
  if (!next_switch_ns_) return report;
  return report ? std::min(*report, *next_switch_ns_) : *next_switch_ns_;
}

void RadioSession::add_fault(std::string text) {
  if (report_.faults.size() < max_faults) {
    report_.faults.push_back(std::move(text));
  } else {
    ++faults_not_kept_;
  }
}

void RadioSession::on_telnet_fault(TelnetFault fault) {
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

void RadioSession::on_short_baud_rate() {
  add_fault("the client sent SET-BAUDRATE without a 4-byte value");
}

void RadioSession::on_data(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) {
    if (dropping_) return;
    take_byte(b);
  }
}

void RadioSession::check_gap(double gap_ms, const char* what) {
  if (gap_ms < options_.nominal_gap_ms - short_of_nominal_ms) ++report_.gaps_short_of_nominal;
  if (gap_ms >= options_.min_gap_ms) return;
  if (gaps_too_short_++ == 0) {
    add_fault(format_text("the pause before %s was %.3f ms, under the minimum of %.3f ms", what,
                          gap_ms, options_.min_gap_ms));
  }
}

void RadioSession::take_byte(std::uint8_t value) {
  const PortSettings& settings = server_.settings();
  const std::size_t number = ++report_.bytes_received;
  const std::optional<double> gap_ms =
      last_byte_ns_ ? std::optional<double>(static_cast<double>(now_ns_ - *last_byte_ns_) / 1e6)
                    : std::nullopt;
  last_byte_ns_ = now_ns_;

  if (!report_.had_data) {
    report_.had_data = true;
    report_.settings_at_first_byte = settings;
    if (!line_is_radios(settings)) {
      add_fault("the line was not set to 4800 baud 8N1 at the first byte: " +
                describe_line(settings));
    }
  }
  if (!settings.dtr && !dtr_fault_) {
    dtr_fault_ = true;
    add_fault(format_text("DTR was not asserted at byte %zu", number));
  }
  if (settings.rts && !rts_fault_) {
    rts_fault_ = true;
    add_fault(format_text("RTS was asserted at byte %zu", number));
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
            add_fault(
                format_text("byte %zu before the wake-up was 0x%02X, not 0x55", number, value));
          }
          break;
        }
        if (++report_.wake_up_bytes == wake_up_count) {
          if (gap_ms) {
            report_.wake_up_gap_ms = gap_ms;
            check_gap(*gap_ms, "the second wake-up byte");
          }
          if (options_.mode == RadioMode::ready) {
            server_.set_modem_levels(0, now_ns_);  // the radio takes the data: CTS negated
          }
        }
      } else if (options_.mode == RadioMode::ready && report_.image_bytes < image_size) {
        const std::size_t index = report_.image_bytes++;
        report_.image.bytes[index] = value;
        if (index == 0) {
          report_.wake_to_image_ms = gap_ms;
        } else if (gap_ms) {
          report_.image_gaps_ms.push_back(*gap_ms);
          check_gap(*gap_ms, format_text("image byte %zu", index + 1).c_str());
        }
      } else {
        ++extra_bytes_;
      }
      break;
  }

  if (options_.drop_after && report_.bytes_received >= *options_.drop_after) dropping_ = true;
}

SessionReport RadioSession::finish(SessionEnd end) {
  finished_ = true;
  SessionReport report = report_;
  report.end = end;
  report.settings_at_end = server_.settings();
  report.dtr_at_end = server_.settings().dtr;
  std::vector<std::string> faults;
  const auto fault = [&](std::string text) { faults.push_back(std::move(text)); };

  const bool dropped = end == SessionEnd::dropped;
  if (end == SessionEnd::idle || end == SessionEnd::client_stalled ||
      end == SessionEnd::connection_error) {
    fault(std::string("the session ended early: ") + session_end_text(end));
  }
  if (gaps_too_short_ > 1) {
    fault(format_text("%zu pauses in all were under the minimum of %.3f ms", gaps_too_short_,
                      options_.min_gap_ms));
  }
  if (stray_bytes_ > 1) {
    fault(format_text("%zu bytes in all came before the wake-up", stray_bytes_));
  }
  switch (options_.mode) {
    case RadioMode::off:
      if (extra_bytes_ > 0) {
        fault(format_text("%zu bytes arrived while the radio was switched off", extra_bytes_));
      }
      break;
    case RadioMode::deaf:
      if (extra_bytes_ > 0) {
        fault(format_text("%zu bytes arrived after the wake-up, which the radio ignored",
                          extra_bytes_));
      }
      if (report.wake_up_bytes < wake_up_count && !dropped) {
        fault(format_text("the wake-up was incomplete: %zu of 2 bytes 0x55", report.wake_up_bytes));
      }
      break;
    case RadioMode::ready:
      if (extra_bytes_ > 0) {
        fault(format_text("%zu bytes arrived beyond the image", extra_bytes_));
      }
      if (report.wake_up_bytes < wake_up_count) {
        if (!dropped) {
          fault(
              format_text("the wake-up was incomplete: %zu of 2 bytes 0x55", report.wake_up_bytes));
        }
      } else if (report.image_bytes < image_size) {
        if (!dropped) {
          fault(format_text("the image was incomplete: %zu of %zu bytes", report.image_bytes,
                            image_size));
        }
      } else {
        const DecodedImage decoded = decode_image(report.image.bytes);
        if (!decoded.frame_intact()) fault("the fixed bytes of the image are wrong");
        for (const DecodedSlot& slot : decoded.slots) {
          if (slot.state != SlotState::stored) continue;
          if (!slot.codes_in_band()) {
            fault(format_text("slot %d holds a code outside 0xBCDF to 0xBFFF", slot.channel));
          }
          if (!slot.trailer_right()) {
            fault(format_text("slot %d does not end in 3F 3F", slot.channel));
          }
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
    report.faults.push_back(format_text("and %zu more faults", faults_not_kept_));
  }
  return report;
}

}  // namespace chprg

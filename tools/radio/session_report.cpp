#include "tools/radio/session_report.h"

#include <algorithm>
#include <span>

#include "platform/rfc2217/com_port_option.h"
#include "tools/image/image_decoder.h"
#include "tools/radio/format_text.h"

namespace chprg {
namespace {

namespace ctl = com_port::control;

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

}  // namespace

const char* session_end_text(SessionEnd end) {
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
  return format_text("%u baud, %u data bits, parity %s, %s, flow control %s",
                     static_cast<unsigned>(s.baud), static_cast<unsigned>(s.data_size),
                     parity_name(s.parity), stop_name(s.stop_size), flow_name(s.flow));
}

double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string format_report(const SessionReport& r) {
  std::string out;
  const auto line = [&out](const std::string& text) { out += text + "\n"; };
  line(format_text("session from %s, radio %s", r.peer.c_str(), radio_mode_name(r.mode)));
  line("ended: " + std::string(session_end_text(r.end)));
  if (r.had_data) {
    const PortSettings& s = r.settings_at_first_byte;
    line("line settings at the first byte: " + describe_line(s));
    line(format_text("control lines at the first byte: DTR %s, RTS %s; modem-state mask 0x%02X",
                     s.dtr ? "on" : "off", s.rts ? "on" : "off",
                     static_cast<unsigned>(s.modem_mask)));
  } else {
    line("line settings: " + describe_line(r.settings_at_end));
  }
  line(format_text("DTR at the end: %s", r.dtr_at_end ? "on" : "off"));
  line(format_text("bytes received: %zu", r.bytes_received));
  if (r.wake_up_gap_ms) {
    line(format_text("wake-up bytes: %zu, %.3f ms apart", r.wake_up_bytes, *r.wake_up_gap_ms));
  } else {
    line(format_text("wake-up bytes: %zu", r.wake_up_bytes));
  }
  if (r.mode == RadioMode::ready) {
    line(format_text("image bytes: %zu of %zu", r.image_bytes, image_size));
    if (r.wake_to_image_ms) {
      line(format_text("pause from the wake-up to the image: %.3f ms", *r.wake_to_image_ms));
    }
  }
  if (!r.image_gaps_ms.empty()) {
    const auto [lo, hi] = std::minmax_element(r.image_gaps_ms.begin(), r.image_gaps_ms.end());
    double total = 0;
    for (const double g : r.image_gaps_ms) total += g;
    line(
        format_text("gaps between image bytes: %zu, min %.3f ms, median %.3f ms, max %.3f ms "
                    "(minimum allowed %.3f ms)",
                    r.image_gaps_ms.size(), *lo, median_of(r.image_gaps_ms), *hi, r.min_gap_ms));
    line(format_text("image transfer: %.3f s from the first to the last image byte",
                     total / 1000.0));
    std::vector<double> sorted = r.image_gaps_ms;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t p99 = (sorted.size() * 99 + 99) / 100 - 1;
    const auto over_us = [&](double ms) { return (ms - r.nominal_gap_ms) * 1000.0; };
    double late_ms = 0;  // what the gaps longer than nominal add up to
    for (const double g : sorted) late_ms += std::max(0.0, g - r.nominal_gap_ms);
    line(format_text(
        "against the nominal %.3f ms: median %+.1f us, p99 %+.1f us, shortest %+.1f us; image "
        "%+.3f ms over %zu gaps, %.3f ms late in all; %zu gaps more than %.0f us short",
        r.nominal_gap_ms, over_us(median_of(sorted)), over_us(sorted[p99]), over_us(sorted.front()),
        total - r.nominal_gap_ms * static_cast<double>(sorted.size()), sorted.size(), late_ms,
        r.gaps_short_of_nominal, short_of_nominal_ms * 1000.0));
  }
  if (r.image_bytes > 0) {
    const DecodedImage decoded =
        decode_image(std::span<const std::uint8_t>(r.image.bytes).first(r.image_bytes));
    line("channel table:");
    for (const DecodedSlot& slot : decoded.slots) {
      switch (slot.state) {
        case SlotState::not_received:
          line(format_text("  slot %d: not received", slot.channel));
          break;
        case SlotState::empty:
          line(format_text("  slot %d: empty", slot.channel));
          break;
        case SlotState::stored:
          line(format_text("  slot %d: %.3f MHz  %.3f MHz  (0x%04X 0x%04X)", slot.channel,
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
    line(format_text("faults: %zu", r.faults.size()));
    for (const std::string& f : r.faults) line("  - " + f);
  }
  return out;
}

}  // namespace chprg

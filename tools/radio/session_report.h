// What one session of chprg-radio saw, and its report as text for a person.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "channels/image_buffer.h"
#include "platform/rfc2217/com_port_server.h"
#include "tools/radio/radio_mode.h"

namespace chprg {

enum class SessionEnd {
  client_closed,    // the client closed the connection
  dropped,          // the emulator dropped it after drop_after bytes
  idle,             // the client said nothing for too long
  client_stalled,   // the client did not read the emulator's answers
  connection_error  // the connection broke
};

/// How much shorter than nominal a gap may arrive without being counted
/// short: the receiver's stamps and the sender's differ by a microsecond or
/// two, a sender's wake-up by a few more.
inline constexpr double short_of_nominal_ms = 0.020;

/// Everything the report shows about one session.
struct SessionReport {
  RadioMode mode = RadioMode::ready;
  std::string peer;
  SessionEnd end = SessionEnd::client_closed;
  PortSettings settings_at_first_byte;
  bool had_data = false;
  bool dtr_at_end = false;
  PortSettings settings_at_end;
  std::size_t bytes_received = 0;
  std::size_t wake_up_bytes = 0;
  std::optional<double> wake_up_gap_ms;    // between the two wake-up bytes
  std::optional<double> wake_to_image_ms;  // from the second wake-up byte to the first image byte
  std::vector<double> image_gaps_ms;       // before image bytes 2 to 510
  double min_gap_ms = 0;
  /// The gap the sender means to keep, and how many of the gaps that follow
  /// a byte gap (the wake-up's and the image's) fell short of it by more
  /// than short_of_nominal_ms.
  double nominal_gap_ms = 0;
  std::size_t gaps_short_of_nominal = 0;
  ImageBuffer image;
  std::size_t image_bytes = 0;
  std::vector<std::string> faults;
};

/// The report as lines of text for a person, each ending in '\n'.
std::string format_report(const SessionReport& report);

/// How the session ended, as the report's "ended:" line says it.
const char* session_end_text(SessionEnd end);

/// The line settings in words: "4800 baud, 8 data bits, parity none,
/// 1 stop bit, flow control none".
std::string describe_line(const PortSettings& settings);

/// The median of some values; 0 when there are none.
double median_of(std::vector<double> values);

}  // namespace chprg

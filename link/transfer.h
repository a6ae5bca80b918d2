// The conversation with the radio: CTS handshake, wake-up and the image.
#pragma once

#include <cstdint>
#include <string_view>

#include "channels/image_buffer.h"
#include "link/pacing_delay.h"
#include "link/serial_link.h"
#include "platform/console.h"

namespace chprg {

/// The byte that wakes the radio ("U").
inline constexpr std::uint8_t wake_up_byte = 0x55;

/// The messages of the conversation, in code page 437.
namespace transfer_message {
/// The radio does not hold CTS: it is not in programming ("input") mode.
inline constexpr std::string_view not_in_input_mode =
    " A r\xA0"
    "di\xA2 nincs beviteli m\xA2"
    "dban";
/// CTS still held after the wake-up: the radio did not start receiving.
inline constexpr std::string_view did_not_start_receiving =
    " A r\xA0"
    "di\xA2 nem kezdte el az adatok v\x82tel\x82t";
/// The image is on its way.
inline constexpr std::string_view programming_started =
    "A programoz\xA0s megkezd\x93"
    "d\x94tt. V\xA0rj kb. 21 mp-et !";
inline constexpr std::string_view done = "O.K.";
}  // namespace transfer_message

/// Asked at each safe point of the transfer (after every pause, and before
/// the first wake-up byte) whether the run is to stop there. A check that
/// finds a stop ends the run and does not return, so nothing more is sent.
class PauseCheck {
 public:
  virtual ~PauseCheck() = default;
  virtual void at_pause() = 0;

  /// The check of a run that is never stopped from outside.
  static PauseCheck& none();
};

/// Samples CTS through `status_port`; when the radio waits, wakes it with two
/// wake-up bytes, samples CTS again, and when the radio has released it,
/// sends the 510 image bytes with byte_gap() after each, then "O.K.". Every
/// pause that follows a byte is timed from the start of its send, so the
/// starts of two sends are exactly a pause apart, never less. A radio
/// that is not waiting, or does not react, gets an empty line and its message
/// and nothing more; those ends are normal returns. A byte the link cannot
/// send ends the run inside send_byte(), before "O.K."; a CTS sample on a link
/// that has broken ends it inside the sample, before any message. A port that
/// learns of CTS changes late is given cts_release_bound after the wake-up.
void run_transfer(SerialLink& link, std::uint16_t status_port, const ImageBuffer& image,
                  PacingDelay& pacing, Console& console, PauseCheck& check = PauseCheck::none());

}  // namespace chprg

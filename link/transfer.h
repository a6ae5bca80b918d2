// The conversation with the radio: CTS handshake, wake-up and the image.
#pragma once

#include <cstdint>
#include <string_view>

#include "channels/image_buffer.h"
#include "channels/radio_model.h"
#include "link/pacing_delay.h"
#include "link/serial_link.h"

namespace chprg {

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

/// The moments of the conversation at which its messages are printed.
enum class TransferStep {
  not_ready,            // CTS low: nothing is sent
  not_started,          // CTS still high after the wake-up bytes
  programming_started,  // CTS released: the image follows
  done,                 // the image and the last pause are over ("O.K.")
};

/// How the conversation ended.
enum class TransferOutcome {
  not_ready,    // the radio was not waiting
  not_started,  // it did not react to the wake-up
  sent,         // the whole image went out
  stopped,      // a stop was asked at a safe point
};

/// Learns what the conversation does as it does it, and is asked at each
/// safe point (after every pause, and before the first wake-up byte) whether
/// it is to stop there.
class TransferObserver {
 public:
  virtual ~TransferObserver() = default;
  virtual void cts_sampled(bool asserted, bool after_wake_up) {
    static_cast<void>(asserted);
    static_cast<void>(after_wake_up);
  }
  /// `place` among all bytes sent (the wake-up bytes first); `image_index`
  /// 0 to 509, or -1 for a wake-up byte. Told just before the byte is handed
  /// to the link, and once the link has it.
  virtual void byte_sending(int place, int image_index, std::uint8_t value) {
    static_cast<void>(place);
    static_cast<void>(image_index);
    static_cast<void>(value);
  }
  virtual void byte_sent(int place, int image_index, std::uint8_t value) {
    static_cast<void>(place);
    static_cast<void>(image_index);
    static_cast<void>(value);
  }
  virtual void reached(TransferStep step) { static_cast<void>(step); }
  /// True stops the conversation here: nothing more is sent.
  virtual bool should_stop() { return false; }

  /// The observer of a conversation that nobody watches or stops.
  static TransferObserver& none();
};

/// Samples CTS through `status_port`; when the radio waits, wakes it with its
/// wake-up bytes, samples CTS again, and when the radio has released it,
/// sends the image bytes with the byte gap after each; the pauses are
/// `radio`'s. Every pause that follows a byte is timed from the start of its
/// send, so the starts of two sends are exactly a pause apart, never less. A
/// radio that is not waiting, or does not react, ends the conversation early;
/// those ends are normal returns. A byte the link cannot send ends the run
/// inside send_byte(); a CTS sample on a link that has broken ends it inside
/// the sample. A port that learns of CTS changes late is given
/// cts_release_bound after the wake-up.
TransferOutcome run_transfer(SerialLink& link, std::uint16_t status_port, const ImageBuffer& image,
                             PacingDelay& pacing, const RadioModel& radio,
                             TransferObserver& observer = TransferObserver::none());

}  // namespace chprg

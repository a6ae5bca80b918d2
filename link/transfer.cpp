#include "link/transfer.h"

namespace chprg {
namespace {

// A send whose start and end the pause after it is timed from; a failure
// names the caller's statement.
void send_paced(SerialLink& link, PacingDelay& pacing, std::uint8_t value,
                const SourceLine& statement = SourceLine::current()) {
  pacing.mark_send_start();
  send_byte(link, value, statement);
  pacing.mark_send_end();
}

}  // namespace

PauseCheck& PauseCheck::none() {
  struct Never : PauseCheck {
    void at_pause() override {}
  };
  static Never never;
  return never;
}

void run_transfer(SerialLink& link, std::uint16_t status_port, const ImageBuffer& image,
                  PacingDelay& pacing, Console& console, PauseCheck& check) {
  if (read_cts(link, status_port) == 0) {
    print_line(console, "");
    print_line(console, transfer_message::not_in_input_mode);
    return;
  }

  // Each pause after a send is timed from the send (see PacingDelay).
  check.at_pause();
  send_paced(link, pacing, wake_up_byte);
  pacing.byte_gap();
  check.at_pause();
  send_paced(link, pacing, wake_up_byte);
  pacing.pace_delay(10);
  check.at_pause();

  if (read_cts_after_wake_up(link, status_port) != 0) {
    print_line(console, "");
    print_line(console, transfer_message::did_not_start_receiving);
    return;
  }

  // CTS is not looked at again: once the radio has begun, it takes all.
  print_line(console, transfer_message::programming_started);
  for (const std::uint8_t value : image.bytes) {
    send_paced(link, pacing, value);
    pacing.byte_gap();
    check.at_pause();
  }
  pacing.pace_delay(10);
  check.at_pause();
  print_line(console, transfer_message::done);
}

}  // namespace chprg

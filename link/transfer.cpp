#include "link/transfer.h"

namespace chprg {
namespace {

// The sends of one conversation, each told to the observer with its place;
// the pause after a send is timed from its start, its end and the port's
// stamp of its departure.
class PacedSender {
 public:
  PacedSender(SerialLink& link, PacingDelay& pacing, TransferObserver& observer)
      : link_(link), pacing_(pacing), observer_(observer) {}

  // A failure names the caller's statement.
  void send(std::uint8_t value, int image_index,
            const SourceLine& statement = SourceLine::current()) {
    observer_.byte_sending(place_, image_index, value);
    pacing_.mark_send_start();
    send_byte(link_, value, statement);
    pacing_.mark_send_end(last_departure(link_));
    observer_.byte_sent(place_, image_index, value);
    ++place_;
  }

 private:
  SerialLink& link_;
  PacingDelay& pacing_;
  TransferObserver& observer_;
  int place_ = 0;
};

}  // namespace

TransferObserver& TransferObserver::none() {
  static TransferObserver nobody;
  return nobody;
}

TransferOutcome run_transfer(SerialLink& link, std::uint16_t status_port, const ImageBuffer& image,
                             PacingDelay& pacing, const RadioModel& radio,
                             TransferObserver& observer) {
  const bool waiting = read_cts(link, status_port) != 0;
  observer.cts_sampled(waiting, false);
  if (!waiting) {
    observer.reached(TransferStep::not_ready);
    return TransferOutcome::not_ready;
  }

  // Each pause after a send is timed from the send (see PacingDelay).
  PacedSender sender(link, pacing, observer);
  if (observer.should_stop()) return TransferOutcome::stopped;
  sender.send(radio.wake_up_byte, -1);
  for (int wake_up = 2; wake_up <= radio.wake_up_bytes; ++wake_up) {
    pacing.byte_gap(send_rehearsal(link));
    if (observer.should_stop()) return TransferOutcome::stopped;
    sender.send(radio.wake_up_byte, -1);  // a statement of its own: the radio's answer follows
  }
  pacing.pace_delay(static_cast<std::int16_t>(radio.wake_up_settle_units));
  if (observer.should_stop()) return TransferOutcome::stopped;

  const bool still_waiting = read_cts_after_wake_up(link, status_port) != 0;
  observer.cts_sampled(still_waiting, true);
  if (still_waiting) {
    observer.reached(TransferStep::not_started);
    return TransferOutcome::not_started;
  }

  // CTS is not looked at again: once the radio has begun, it takes all.
  observer.reached(TransferStep::programming_started);
  for (std::size_t index = 0; index < radio.image_size; ++index) {
    sender.send(image.bytes[index], static_cast<int>(index));
    pacing.byte_gap(send_rehearsal(link));
    if (observer.should_stop()) return TransferOutcome::stopped;
  }
  pacing.pace_delay(static_cast<std::int16_t>(radio.final_pause_units));
  if (observer.should_stop()) return TransferOutcome::stopped;
  // Sent is not received: a network link that stopped acknowledging must
  // not end as done.
  confirm_delivery(link);
  observer.reached(TransferStep::done);
  return TransferOutcome::sent;
}

}  // namespace chprg

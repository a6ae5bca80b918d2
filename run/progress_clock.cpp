#include "run/progress_clock.h"

#include "run/hint_catalogue.h"

namespace chprg {

int seconds_left(int image_sent, PacingFactor factor, const RadioModel& radio) {
  // The byte gap after each byte, the final pause after the last.
  const std::int64_t gap_ns = tick_steps_ns(radio.byte_gap_units * factor);
  const std::int64_t left_ns = (static_cast<std::int64_t>(radio.image_size) - image_sent) * gap_ns +
                               tick_steps_ns(radio.final_pause_units * factor);
  return static_cast<int>((left_ns + 999'999'999) / 1'000'000'000);
}

void ProgressClock::start_transfer(std::string_view port_name, PacingFactor factor) {
  port_.clear();
  port_.append(port_name);
  factor_ = factor;
  transferring_ = true;
  drawn_once_ = false;
}

void ProgressClock::end_transfer() {
  transferring_ = false;
  console_.erase();
}

void ProgressClock::wait_until(std::int64_t deadline_ns) {
  before_wait(deadline_ns);
  clock_.wait_until(deadline_ns);
}

std::int64_t ProgressClock::wait_ahead_of(std::int64_t due_ns, std::int64_t lead_ns,
                                          Rehearsal* rehearsal) {
  before_wait(due_ns - lead_ns);
  return clock_.wait_ahead_of(due_ns, lead_ns, rehearsal);
}

void ProgressClock::before_wait(std::int64_t deadline_ns) {
  if (!transferring_) return;
  const std::int64_t now = clock_.now_ns();
  if (system_.take_break()) answer_break();
  if (deadline_ns - now >= least_room_ns &&
      (!drawn_once_ || now - last_drawn_ns_ >= redraw_interval_ns)) {
    draw(now);
  }
}

void ProgressClock::answer_break() {
  if (break_answered_) return;
  break_answered_ = true;
  console_.line(operator_text(OperatorText::break_ignored, console_.language()));
}

void ProgressClock::draw(std::int64_t now) {
  if (!console_.may_draw()) return;
  const int image_sent = record_.bytes_sent() - radio_.wake_up_bytes;
  if (image_sent < 1) return;  // still waking the radio, or its answer not yet shown
  FixedText<160> line, shorter;
  FixedText<8> sent, left, whole;
  sent.append_number(image_sent);
  left.append_number(seconds_left(image_sent, factor_, radio_));
  whole.append_number(static_cast<int>(radio_.image_size));
  line.append_pattern(operator_text(OperatorText::progress, console_.language()),
                      {port_.view(), sent.view(), left.view(), whole.view()});
  shorter.append_pattern(operator_text(OperatorText::progress_short, console_.language()),
                         {port_.view(), sent.view(), left.view(), whole.view()});
  if (console_.draw(line.view(), shorter.view())) {
    last_drawn_ns_ = now;
    drawn_once_ = true;
  }
}

}  // namespace chprg

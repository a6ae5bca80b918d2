// The run's clock, with the progress line drawn inside the pauses.
//
// Every pause of the transfer waits for a deadline that was fixed before the
// wait began; the progress line is drawn at the start of the wait, before
// the sleep, so drawing it moves no deadline and no byte. A Ctrl-C typed
// meanwhile is answered once, on standard error: the transfer goes on.
#pragma once

#include <cstdint>

#include "channels/radio_model.h"
#include "link/pacing_delay.h"
#include "platform/clock.h"
#include "platform/system_services.h"
#include "run/link_record.h"
#include "run/operator_console.h"

namespace chprg {

/// The seconds the transfer to `radio` still takes with `factor` when
/// `image_sent` of the image's bytes have gone, rounded up.
int seconds_left(int image_sent, PacingFactor factor, const RadioModel& radio = radio_4261);

class ProgressClock : public Clock {
 public:
  ProgressClock(Clock& clock, OperatorConsole& console, SystemServices& system,
                const LinkRecord& record, const RadioModel& radio = radio_4261)
      : clock_(clock), console_(console), system_(system), record_(record), radio_(radio) {}

  /// The port and pacing of the transfer about to start; the line is drawn
  /// from then on.
  void start_transfer(std::string_view port_name, PacingFactor factor);
  /// No more drawing; the line is taken off.
  void end_transfer();

  std::int64_t now_ns() override { return clock_.now_ns(); }
  void wait_until(std::int64_t deadline_ns) override;
  std::int64_t wait_ahead_of(std::int64_t due_ns, std::int64_t lead_ns,
                             Rehearsal* rehearsal) override;

  /// Redraws at most this often.
  static constexpr std::int64_t redraw_interval_ns = 250'000'000;
  /// A pause with less than this left gets no drawing.
  static constexpr std::int64_t least_room_ns = 2'000'000;

 private:
  /// What a wait ending at `deadline_ns` does before it begins.
  void before_wait(std::int64_t deadline_ns);
  void answer_break();
  void draw(std::int64_t now);

  Clock& clock_;
  OperatorConsole& console_;
  SystemServices& system_;
  const LinkRecord& record_;
  const RadioModel& radio_;
  bool transferring_ = false;
  bool break_answered_ = false;
  PacingFactor factor_ = 10;
  FixedText<8> port_;
  std::int64_t last_drawn_ns_ = 0;
  bool drawn_once_ = false;
};

}  // namespace chprg

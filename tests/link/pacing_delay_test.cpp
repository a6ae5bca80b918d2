#include "link/pacing_delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "errors/run_time_error.h"
#include "platform/posix/posix_clock.h"
#include "tests/support/manual_clock.h"
#include "tests/support/run_time_error_assertions.h"

namespace chprg {
namespace {

using testing::ManualClock;

TEST(PacingDelay, WaitsItsTickStepsFromTheCall) {
  const struct {
    PacingFactor factor;
    std::int64_t pause_ns;  // n = 10: 100, 120, 160 steps of 128 / 1193182 s, rounded up
  } rows[] = {
      {10, 10'727'618},  // CHPRG1, about 10.7 ms
      {12, 12'873'141},  // CHPRG2, about 12.9 ms
      {16, 17'164'188},  // CHPRG3, about 17.2 ms
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.factor);
    ManualClock clock;
    PacingDelay pacing(clock, row.factor);
    const std::int64_t start = clock.now;
    pacing.pace_delay(10);
    ASSERT_EQ(clock.deadlines.size(), 1u);
    EXPECT_EQ(clock.deadlines[0] - start, row.pause_ns);
  }
}

TEST(PacingDelay, ByteGapIsOneWaitOfFourPausesLength) {
  const struct {
    PacingFactor factor;
    std::int64_t gap_ns;  // 400, 480, 640 steps, rounded up once
  } rows[] = {
      {10, 42'910'470},  // CHPRG1, about 42.9 ms
      {12, 51'492'564},  // CHPRG2, about 51.5 ms
      {16, 68'656'752},  // CHPRG3, about 68.7 ms
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.factor);
    ManualClock clock;
    clock.lateness_ns = 3'000;  // a late wake-up is not paid four times
    PacingDelay pacing(clock, row.factor);
    const std::int64_t start = clock.now;
    pacing.byte_gap();
    ASSERT_EQ(clock.deadlines.size(), 1u);
    EXPECT_EQ(clock.deadlines[0] - start, row.gap_ns);
    EXPECT_EQ(tick_steps_ns(4 * 10 * row.factor), row.gap_ns);
    // Never shorter than four pauses of the old timer.
    EXPECT_GE(row.gap_ns * 1193182, 4 * 10 * row.factor * 128 * std::int64_t{1'000'000'000});
  }
}

// One send as the transfer marks it: `way_ns` after its start the host
// stamps its byte's departure (none when negative), and the byte leaves
// `held_ns` after the stamp; `cost_ns` after its start the send returns.
struct Send {
  std::int64_t cost_ns;
  std::int64_t way_ns = -1;
  std::int64_t held_ns = 0;
};

void send(ManualClock& clock, PacingDelay& pacing, const Send& s) {
  const std::int64_t start = clock.now;
  pacing.mark_send_start();
  clock.advance(s.cost_ns);
  if (s.way_ns < 0) {
    pacing.mark_send_end();
  } else {
    pacing.mark_send_end(Departure{start + s.way_ns, start + s.way_ns + s.held_ns});
  }
}

TEST(PacingDelay, APauseAfterASendIsTimedFromWhenItsByteLeft) {
  constexpr std::int64_t pause = 10'727'618;
  constexpr std::int64_t gap = 42'910'470;
  const struct {
    const char* why;
    std::vector<Send> before;  // earlier sends of the run, each followed by a gap
    Send send;
    bool whole_gap;          // byte_gap(), or else pace_delay(10)
    std::int64_t origin_ns;  // when the byte counts as gone, from the send's start
    std::int64_t lead_ns;    // how much earlier than a gap after it the wait ends
  } rows[] = {
      {"the first send, next to free", {}, {1'000}, true, 0, 0},
      {"the first send, networked", {}, {55'000}, true, 0, 0},
      {"the second wake-up byte", {}, {55'000}, false, 0, 0},
      {"quick sends, one returning 3 ms late: preempted after its byte left",
       {{20'000}, {20'000}},
       {3'020'000},
       true,
       0,
       0},
      {"quick sends, one taking longer than the gap", {{1'000}}, {50'000'000}, true, 0, 0},
      {"slow sends, one within the allowance", {{300'000}, {300'000}}, {700'000}, true, 0, 0},
      {"slow sends, one held up: its byte may have left at its end",
       {{300'000}, {300'000}},
       {3'300'000},
       true,
       2'500'000,
       0},
      {"slow sends, the second wake-up byte held up",
       {{300'000}},
       {1'800'000},
       false,
       1'000'000,
       0},
      {"sends turning slow: the quicker of the latest two counts",
       {{20'000}, {300'000}},
       {3'020'000},
       true,
       2'500'000,
       0},
      {"one slow send among quick ones is no slow host",
       {{20'000}, {300'000}, {20'000}},
       {3'020'000},
       true,
       0,
       0},
      {"stamped, the way not known yet: from the stamp", {}, {60'000, 35'000}, true, 35'000, 0},
      {"stamped, one way known: none yet", {{60'000, 35'000}}, {60'000, 35'000}, true, 35'000, 0},
      {"stamped: from the stamp, the wait early by the way",
       {{60'000, 35'000}, {60'000, 35'000}},
       {60'000, 35'000},
       true,
       35'000,
       35'000},
      {"stamped, returning 5 ms late: preempted after its byte left",
       {{60'000, 35'000}, {60'000, 35'000}},
       {5'000'000, 35'000},
       true,
       35'000,
       35'000},
      {"stamped, the byte held up 2 ms on its way",
       {{60'000, 35'000}, {60'000, 35'000}},
       {2'025'000, 2'000'000},
       true,
       2'000'000,
       36'000},
      {"stamped, the byte held 30 us after its stamp: timed from when it left, the lead "
       "from the stamp",
       {{60'000, 35'000}, {60'000, 35'000}},
       {90'000, 35'000, 30'000},
       true,
       65'000,
       35'000},
      {"stamped, the way following its middle",
       {{60'000, 35'000}, {60'000, 35'000}, {60'000, 45'000}, {60'000, 45'000}},
       {60'000, 45'000},
       true,
       45'000,
       38'000},
      {"stamped, a slow way first holds the lead up no further than the spread",
       {{60'000, 35'000}, {2'025'000, 2'000'000}},
       {60'000, 35'000},
       true,
       35'000,
       35'000 + departure_lead_spread_ns},
      {"a stamp after the send returned counts as its end", {}, {60'000, 90'000}, true, 60'000, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    ManualClock clock;
    PacingDelay pacing(clock, 10);
    for (const Send& s : row.before) {
      send(clock, pacing, s);
      pacing.byte_gap();
    }
    clock.deadlines.clear();
    const std::int64_t send_start = clock.now;
    send(clock, pacing, row.send);
    const std::int64_t returned = clock.now;
    row.whole_gap ? pacing.byte_gap() : pacing.pace_delay(10);
    const std::int64_t length = row.whole_gap ? gap : pause;
    ASSERT_EQ(clock.deadlines.size(), 1u);
    EXPECT_EQ(clock.deadlines[0], send_start + row.origin_ns + length - row.lead_ns);
    // A send that took the whole pause gets no wait on top of it.
    EXPECT_EQ(clock.now, std::max(clock.deadlines[0], returned));

    // The marks are used once: the next pause is timed from its own call.
    const std::int64_t called = clock.now;
    pacing.pace_delay(10);
    EXPECT_EQ(clock.deadlines[1], called + pause);
  }
}

TEST(PacingDelay, OnlyTheWayAfterAByteGapIsLearnt) {
  // After the wake-up pauses the program takes its own steps before the
  // next byte; those would make the first ways long.
  constexpr std::int64_t gap = 42'910'470;
  ManualClock clock;
  PacingDelay pacing(clock, 10);
  send(clock, pacing, {60'000, 35'000});
  pacing.pace_delay(10);
  clock.advance(250'000);
  send(clock, pacing, {60'000, 35'000});
  for (int i = 0; i < 2; ++i) {
    pacing.byte_gap();
    send(clock, pacing, {60'000, 35'000});
  }
  const std::int64_t stamped = clock.now - 60'000 + 35'000;
  pacing.byte_gap();
  EXPECT_EQ(clock.deadlines.back(), stamped + gap - 35'000);
}

TEST(PacingDelay, TheLeadFollowsTheUsualWayButStaysNearTheQuickestRecentOne) {
  // A send that reaches the network quicker than the lead makes its interval
  // short: after a quick one, the lead stays within the spread of it for a
  // while, then comes back to the usual way.
  constexpr std::int64_t gap = 42'910'470;
  ManualClock clock;
  PacingDelay pacing(clock, 10);
  std::int64_t due = 0;  // when the byte was due, on the grid
  const auto lead_after = [&](const Send& s) {
    const std::int64_t start = clock.now;
    send(clock, pacing, s);
    pacing.byte_gap();
    due = std::max(start + s.way_ns, due) + gap;
    return due - clock.deadlines.back();
  };
  for (int i = 0; i < 100; ++i) lead_after({90'000, 80'000});
  EXPECT_EQ(lead_after({90'000, 80'000}), 80'000);
  EXPECT_EQ(lead_after({90'000, 20'000}), 20'000 + departure_lead_spread_ns);
  for (int i = 0; i < 10; ++i) {
    EXPECT_LE(lead_after({90'000, 80'000}), 20'000 + departure_lead_spread_ns + 10'000) << i;
  }
  for (int i = 0; i < 200; ++i) lead_after({90'000, 80'000});
  EXPECT_EQ(lead_after({90'000, 80'000}), 80'000);
  // A host whose sends take long to reach the network: the lead has a limit.
  for (int i = 0; i < 1000; ++i) lead_after({900'000, 800'000});
  EXPECT_EQ(lead_after({900'000, 800'000}), departure_lead_limit_ns);
}

TEST(PacingDelay, ALateByteLengthensOnlyItsOwnIntervalAndTheImageByAsMuch) {
  // 40 bytes, each sent as its wait returns; what the radio sees are the
  // departures. Byte 20 meets the trouble of the row.
  constexpr std::int64_t gap = 42'910'470;
  constexpr std::size_t count = 40;
  constexpr std::size_t troubled = 20;
  const struct {
    const char* why;
    Send usual;
    Send trouble;
    std::int64_t late_wake_ns;  // the wait before byte 20 returns that late
    std::int64_t image_late_ns;
    std::int64_t every_wake_late_ns = 0;  // every wait returns that late
  } rows[] = {
      {"a local port", {10'000}, {10'000}, 0, 0},
      {"a local port, a send returning 5 ms late", {10'000}, {5'010'000}, 0, 0},
      {"a local port, a wake-up 3 ms late", {10'000}, {10'000}, 3'000'000, 3'000'000},
      {"a network port", {60'000, 35'000}, {60'000, 35'000}, 0, 0},
      {"a network port, a send returning 5 ms late", {60'000, 35'000}, {5'000'000, 35'000}, 0, 0},
      {"a network port, a wake-up 3 ms late",
       {60'000, 35'000},
       {60'000, 35'000},
       3'000'000,
       3'000'000},
      {"a network port, a byte held up 2 ms on its way",
       {60'000, 35'000},
       {2'060'000, 2'035'000},
       0,
       2'000'000},
      {"a network port, a send quicker than the rest", {60'000, 35'000}, {60'000, 25'000}, 0, 0},
      {"a network port, every wake-up 2 us late", {60'000, 35'000}, {60'000, 35'000}, 0, 0, 2'000},
      {"under Wine, a send held up 3 ms", {300'000}, {3'300'000}, 0, 2'500'000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    ManualClock clock;
    clock.lateness_ns = row.every_wake_late_ns;
    PacingDelay pacing(clock, 10);
    std::vector<std::int64_t> departures;
    for (std::size_t i = 0; i < count; ++i) {
      const Send& s = i == troubled ? row.trouble : row.usual;
      departures.push_back(clock.now + std::max<std::int64_t>(s.way_ns, 0));
      send(clock, pacing, s);
      if (i + 1 == troubled) clock.late_waits = {{clock.deadlines.size(), row.late_wake_ns}};
      pacing.byte_gap();
    }
    // A stamped port's first intervals are long by the way, which it learns
    // from two sends that follow a wait. Exact from then until the trouble.
    // After it the lead, which follows the way a step a send, may stand a
    // step or two off the way for a few bytes.
    constexpr std::size_t learned = 3;
    constexpr std::int64_t drift = 2 * departure_lead_step_ns;
    for (std::size_t i = 1; i < count; ++i) {
      const std::int64_t interval = departures[i] - departures[i - 1];
      if (i < learned) {
        EXPECT_GE(interval, gap) << "byte " << i;
      } else if (i < troubled) {
        EXPECT_EQ(interval, gap) << "byte " << i;
      } else if (i == troubled) {
        EXPECT_GE(interval, gap - departure_lead_spread_ns) << "byte " << i;
      } else {
        EXPECT_GE(interval, gap - drift) << "byte " << i;
      }
    }
    const std::int64_t late = departures.back() - departures[learned - 1] - (count - learned) * gap;
    EXPECT_GE(late, row.image_late_ns);
    EXPECT_LE(late, row.image_late_ns + drift);
  }
}

TEST(PacingDelay, AWaitEndedLaterForAQuickWakeUpKeepsItsByteOnTimeAndTheLeadAsItWas) {
  // The wait before byte 15 is ended 5 us later, as the host runs quick
  // then, and its send is as much quicker to the stamp.
  constexpr std::int64_t gap = 42'910'470;
  constexpr std::size_t count = 30;
  constexpr std::size_t quick = 15;
  constexpr std::int64_t later = 5'000;
  constexpr Send usual{60'000, 35'000};
  ManualClock clock;
  PacingDelay pacing(clock, 10);
  std::vector<std::int64_t> departures;
  std::vector<std::int64_t> leads;
  for (std::size_t i = 0; i < count; ++i) {
    const Send s = i == quick ? Send{usual.cost_ns, usual.way_ns - later} : usual;
    departures.push_back(clock.now + s.way_ns);
    send(clock, pacing, s);
    if (i + 1 == quick) clock.quick_wakes = {{clock.deadlines.size(), later}};
    const std::size_t waits = clock.deadlines.size();
    pacing.byte_gap();
    ASSERT_EQ(clock.deadlines.size(), waits + 1);
    leads.push_back(departures.back() + gap - clock.deadlines.back());
  }
  // Exact once the way is learnt (see above), the quick byte and the ones
  // after it too: its way is timed from where a usual wake-up would have
  // ended the wait.
  for (std::size_t i = 3; i < count; ++i) {
    EXPECT_EQ(departures[i] - departures[i - 1], gap) << "byte " << i;
  }
  EXPECT_EQ(leads[quick - 1], usual.way_ns - later);  // the wait was ended later
  EXPECT_EQ(leads.back(), usual.way_ns);
}

TEST(PacingDelay, AWaitHeldPastItsEndMakesOnlyItsOwnByteLateAndLeavesTheLeadAsItWas) {
  // Every third wait is held 20 us past its end, as a host now and then
  // takes the processor in a spin; the clock sees it. The way to the stamp
  // is timed from where the wait returned, so that the lead stays the send's
  // own way and the bytes after a held one are not sent early.
  constexpr std::int64_t gap = 42'910'470;
  constexpr std::int64_t hold = 20'000;
  constexpr std::size_t count = 30;
  constexpr Send usual{60'000, 35'000};
  ManualClock clock;
  PacingDelay pacing(clock, 10);
  std::vector<std::int64_t> departures;
  std::vector<bool> held;
  for (std::size_t i = 0; i < count; ++i) {
    departures.push_back(clock.now + usual.way_ns);
    send(clock, pacing, usual);
    held.push_back(i >= 3 && i % 3 == 0);
    if (held.back()) clock.late_waits = {{clock.deadlines.size(), hold}};
    pacing.byte_gap();
  }
  for (std::size_t i = 4; i < count; ++i) {
    EXPECT_EQ(departures[i] - departures[i - 1], held[i - 1] ? gap + hold : gap) << "byte " << i;
  }
}

struct CountingRehearsal : Rehearsal {
  void rehearse() override { ++count; }
  int count = 0;
};

TEST(PacingDelay, TheNextSendIsRehearsedOnlyInAWaitAheadOfAStampedSend) {
  CountingRehearsal next_send;
  // Unstamped sends: every wait ends on the byte's due time, nothing to
  // rehearse for.
  {
    ManualClock clock;
    PacingDelay pacing(clock, 10);
    for (int i = 0; i < 5; ++i) {
      send(clock, pacing, {60'000});
      pacing.byte_gap(&next_send);
    }
    EXPECT_EQ(clock.rehearsals, std::vector<Rehearsal*>(5, nullptr));
  }
  // Stamped sends: from the wait whose lead is known on; never in a pause
  // the program's own steps follow.
  ManualClock clock;
  PacingDelay pacing(clock, 10);
  for (int i = 0; i < 5; ++i) {
    send(clock, pacing, {60'000, 35'000});
    pacing.byte_gap(&next_send);
  }
  send(clock, pacing, {60'000, 35'000});
  pacing.pace_delay(10);
  const std::vector<Rehearsal*> expected{nullptr,    nullptr,    &next_send,
                                         &next_send, &next_send, nullptr};
  EXPECT_EQ(clock.rehearsals, expected);
  EXPECT_EQ(next_send.count, 3);
}

TEST(PacingDelay, ProductsOfZeroOrLessReturnAtOnceAndOverflowEndsTheRun) {
  ManualClock clock;
  PacingDelay pacing(clock, 10);
  pacing.pace_delay(0);
  pacing.pace_delay(-5);
  EXPECT_TRUE(clock.deadlines.empty());

  pacing.pace_delay(3276);  // 32760 steps: the largest product that fits
  ASSERT_EQ(clock.deadlines.size(), 1u);
  EXPECT_EQ(clock.deadlines[0], 1'000'000'000 + tick_steps_ns(32760));

  for (std::int16_t n : {std::int16_t{3277}, std::int16_t{-3277}}) {
    SCOPED_TRACE(n);
    EXPECT_RUN_TIME_ERROR(pacing.pace_delay(n), 6);
  }
  EXPECT_EQ(clock.deadlines.size(), 1u);
}

TEST(PosixClock, NeverReturnsBeforeTheDeadline) {
  PosixClock clock;
  // Short and long waits mixed, so that both the spin alone and the sleep
  // followed by the spin are taken, with the margin learning in between.
  const std::int64_t lengths_ns[] = {0, 1'000, 20'000, 90'000, 400'000, 2'500'000, -50'000};
  for (int round = 0; round < 20; ++round) {
    for (std::int64_t length : lengths_ns) {
      const std::int64_t deadline = clock.now_ns() + length;
      clock.wait_until(deadline);
      const std::int64_t returned = clock.now_ns();
      ASSERT_GE(returned, deadline) << "wait of " << length << " ns, round " << round;
    }
  }
}

TEST(PosixClock, AWaitAheadOfWorkNeverEndsBeforeItsLeadAndRehearsesInItsSpin) {
  PosixClock clock;
  // Long enough to sleep first, so that the host's quickness is read and
  // learnt from the first waits on; every other wait rehearses.
  constexpr std::int64_t lead = 40'000;
  CountingRehearsal rehearsal;
  for (int round = 0; round < 30; ++round) {
    const std::int64_t due = clock.now_ns() + 2'000'000;
    const std::int64_t held = clock.wait_ahead_of(due, lead, round % 2 == 0 ? &rehearsal : nullptr);
    const std::int64_t late = clock.now_ns() - (due - lead);
    ASSERT_GE(late, 0) << "round " << round;
    // Never more than the wait's lateness, part of which may have been its
    // ending later for a quick wake-up.
    ASSERT_GE(held, 0) << "round " << round;
    ASSERT_LE(held, late) << "round " << round;
  }
  // The spin after each sleep lasts tens of microseconds at least.
  EXPECT_GE(rehearsal.count, 15);
}

// Goes through the first rehearsal slowly, as a host that takes the
// processor in the spin.
struct HeldRehearsal : Rehearsal {
  explicit HeldRehearsal(Clock& on) : clock(on) {}
  void rehearse() override {
    if (count++ > 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ended_ns = clock.now_ns();
  }
  Clock& clock;
  int count = 0;
  std::int64_t ended_ns = 0;
};

TEST(PosixClock, TellsHowLongPastItsEndAWaitWasHeld) {
  PosixClock clock;
  constexpr std::int64_t lead = 40'000;
  HeldRehearsal rehearsal(clock);
  const std::int64_t due = clock.now_ns() + 2'000'000;
  const std::int64_t held = clock.wait_ahead_of(due, lead, &rehearsal);
  const std::int64_t end = due - lead;
  // Held from the slow rehearsal's end on, less what the wait may have been
  // ended later by; a host too slow to wake before the end never spun.
  if (rehearsal.count > 0) {
    EXPECT_GE(held, rehearsal.ended_ns - end - lead);
  }
  EXPECT_LE(held, clock.now_ns() - end);
}

}  // namespace
}  // namespace chprg

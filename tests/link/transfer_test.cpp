#include "link/transfer.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

#include "errors/run_time_error.h"
#include "link/status_port.h"
#include "tests/support/manual_clock.h"
#include "tests/support/run_time_error_assertions.h"
#include "tests/support/scripted_serial_port.h"

namespace chprg {
namespace {

using testing::cts_always;
using testing::cts_by_read;
using testing::cts_until_bytes;

constexpr std::int64_t pause_ns = 10'727'618;  // pace_delay(10) in CHPRG1
constexpr std::int64_t gap_ns = 42'910'470;    // byte_gap(): 400 steps at once

const std::string not_in_input_mode =
    "\r\n" + std::string(transfer_message::not_in_input_mode) + "\r\n";
const std::string did_not_start =
    "\r\n" + std::string(transfer_message::did_not_start_receiving) + "\r\n";
const std::string started = std::string(transfer_message::programming_started) + "\r\n";

// The conversation's messages as the programs print them, at the moments the
// transfer names; and a stop after the n-th question, if asked for.
struct MessageLines : TransferObserver {
  void reached(TransferStep step) override {
    switch (step) {
      case TransferStep::not_ready:
        output += not_in_input_mode;
        break;
      case TransferStep::not_started:
        output += did_not_start;
        break;
      case TransferStep::programming_started:
        output += started;
        break;
      case TransferStep::done:
        output += "O.K.\r\n";
        break;
    }
  }
  bool should_stop() override {
    ++stop_questions;
    return --stop_after == 0;
  }
  std::string output;
  int stop_after = -1;
  int stop_questions = 0;
};

class TransferTest : public ::testing::Test {
 protected:
  TransferTest() {
    ports.lines["COM1"] = &line;
    // Every value, 0x00 and 0x0D included, at a place of its own.
    for (std::size_t i = 0; i < image_size; ++i) {
      image.bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) % 256);
    }
    image.bytes[0] = 0x00;
    image.bytes[1] = 0x0D;
    image.bytes[2] = 0x1A;
  }

  TransferOutcome transfer() { return transfer(pacing); }
  TransferOutcome transfer(PacingDelay& run_pacing) {
    SerialLink link = open_link("COM1", ports);
    return run_transfer(link, com1_status_port, image, run_pacing, radio_4261, console);
  }

  std::string image_bytes() const { return {image.bytes.begin(), image.bytes.end()}; }

  testing::ManualClock clock;
  testing::ScriptedLine line{clock};
  testing::ScriptedSerialPorts ports;
  MessageLines console;
  PacingDelay pacing{clock, 10};
  ImageBuffer image;
};

TEST_F(TransferTest, CtsLowFromTheStartSendsNothing) {
  line.cts = cts_always(false);
  EXPECT_EQ(transfer(), TransferOutcome::not_ready);
  EXPECT_TRUE(line.sent.empty());
  EXPECT_EQ(console.output, not_in_input_mode);
  EXPECT_EQ(line.cts_reads, 1);
  EXPECT_TRUE(clock.deadlines.empty());
}

TEST_F(TransferTest, CtsHeldThroughoutSendsOnlyTheTwoWakeUpBytes) {
  line.cts = cts_always(true);
  const std::int64_t start = clock.now;
  EXPECT_EQ(transfer(), TransferOutcome::not_started);
  EXPECT_EQ(line.sent_bytes(), "\x55\x55");
  EXPECT_EQ(console.output, did_not_start);
  ASSERT_EQ(line.cts_reads, 2);
  // The second wake-up byte a gap after the first, the second sample a
  // pause after that.
  EXPECT_EQ(line.sent[0].at_ns, start);
  EXPECT_EQ(line.sent[1].at_ns, start + gap_ns);
  EXPECT_EQ(line.cts_read_at[1], start + gap_ns + pause_ns);
}

TEST_F(TransferTest, CtsReleasedAfterTheWakeUpSendsTheWholeImage) {
  line.cts = cts_until_bytes(2);
  const std::int64_t start = clock.now;
  EXPECT_EQ(transfer(), TransferOutcome::sent);
  ASSERT_EQ(line.sent.size(), 512u);
  EXPECT_EQ(line.sent_bytes(), "\x55\x55" + image_bytes());
  EXPECT_EQ(console.output, started + "O.K.\r\n");
  EXPECT_EQ(line.cts_reads, 2);

  // The first image byte right after the second sample, then one every gap,
  // a gap after the last, and a pause before "O.K.".
  EXPECT_EQ(line.sent[2].at_ns, start + gap_ns + pause_ns);
  for (std::size_t i = 3; i < line.sent.size(); ++i) {
    ASSERT_EQ(line.sent[i].at_ns - line.sent[i - 1].at_ns, gap_ns) << "byte " << i;
  }
  EXPECT_EQ(clock.now, line.sent.back().at_ns + gap_ns + pause_ns);
  EXPECT_FALSE(line.is_open);  // the link was closed when it went away
}

TEST_F(TransferTest, SendStartsAreAPauseApartWhateverASendCosts) {
  // What the radio sees is the interval between two sends; the cost of a
  // send as quick as the quickest comes out of the pause after it.
  for (const std::int64_t send_ns :
       {std::int64_t{0}, std::int64_t{55'000}, std::int64_t{9'000'000}}) {
    SCOPED_TRACE(send_ns);
    line.sent.clear();
    line.cts_reads = 0;
    line.cts_read_at.clear();
    line.cts = cts_until_bytes(2);
    line.during_send = [&](std::size_t) { clock.advance(send_ns); };
    PacingDelay run_pacing{clock, 10};  // a run of its own: its quickest send
    transfer(run_pacing);
    ASSERT_EQ(line.sent.size(), 512u);
    EXPECT_EQ(line.sent[1].at_ns - line.sent[0].at_ns, gap_ns);
    EXPECT_EQ(line.cts_read_at[1] - line.sent[1].at_ns, pause_ns);
    for (std::size_t i = 3; i < line.sent.size(); ++i) {
      ASSERT_EQ(line.sent[i].at_ns - line.sent[i - 1].at_ns, gap_ns) << "byte " << i;
    }
    EXPECT_EQ(clock.now, line.sent.back().at_ns + gap_ns + pause_ns);
  }
}

TEST_F(TransferTest, ALateByteLengthensItsOwnIntervalAndShortensNone) {
  // The send of image byte 100 (index 102 on the line) is slow, or the wait
  // after it wakes late; the interval to the next byte grows, and the one
  // after that is a whole gap again, not shortened to catch up. Where sends
  // are quick, a send that returns late let its byte go at its start; where
  // they are slow (Wine), one held up may have let it go at its end: the next
  // byte follows that by a gap less the allowance at least.
  constexpr std::size_t slow = 102;
  const struct {
    const char* why;
    std::int64_t usual_ns;  // what every other send takes
    std::int64_t send_ns;   // the slow send's length
    std::int64_t late_ns;   // how late the wait after it returns
    std::int64_t interval_ns;
  } rows[] = {
      {"a send returning 3 ms late", 0, 3'000'000, 0, gap_ns},
      {"a send that takes most of the gap", 0, 40'000'000, 0, gap_ns},
      {"a send that takes longer than the gap", 0, 50'000'000, 0, 50'000'000},
      {"a wake-up 3 ms late", 0, 0, 3'000'000, gap_ns + 3'000'000},
      {"the process stopped for a second", 0, 0, 1'000'000'000, gap_ns + 1'000'000'000},
      {"a slow send and a late wake-up", 0, 50'000'000, 200'000, 50'200'000},
      {"slow sends, one slower by the allowance", 300'000, 800'000, 0, gap_ns},
      {"slow sends, one held up for 3 ms", 300'000, 3'300'000, 0, gap_ns + 2'500'000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    line.sent.clear();
    line.cts_reads = 0;
    line.cts = cts_until_bytes(2);
    line.during_send = [&](std::size_t index) {
      clock.advance(index == slow ? row.send_ns : row.usual_ns);
    };
    clock.late_waits = {{clock.deadlines.size() + slow, row.late_ns}};  // the wait after it
    PacingDelay run_pacing{clock, 10};
    transfer(run_pacing);
    ASSERT_EQ(line.sent.size(), 512u);
    for (std::size_t i = 3; i < line.sent.size(); ++i) {
      const std::int64_t interval = line.sent[i].at_ns - line.sent[i - 1].at_ns;
      ASSERT_EQ(interval, i == slow + 1 ? row.interval_ns : gap_ns) << "byte " << i;
    }
  }
}

TEST_F(TransferTest, OnAPortThatStampsDeparturesEachByteIsTimedFromItsDeparture) {
  // Bytes reach the network 35 us into their sends, image byte 100 (index
  // 102) only after 2 ms; every send returns 25 us after its byte left, the
  // one of image byte 200 (index 202) after 5 ms. What the radio sees are the
  // departures.
  constexpr std::size_t held = 102;
  constexpr std::size_t returned_late = 202;
  line.cts = cts_until_bytes(2);
  line.departure_after = [](std::size_t index) -> std::int64_t {
    return index == held ? 2'000'000 : 35'000;
  };
  line.during_send = [&](std::size_t index) {
    clock.advance(index == held ? 2'025'000 : index == returned_late ? 5'000'000 : 60'000);
  };
  EXPECT_EQ(transfer(), TransferOutcome::sent);
  ASSERT_EQ(line.sent.size(), 512u);
  for (std::size_t i = 3; i < line.sent.size(); ++i) {
    const std::int64_t interval = *line.sent[i].left_ns - *line.sent[i - 1].left_ns;
    if (i == held) {
      EXPECT_EQ(interval, gap_ns + 2'000'000 - 35'000) << "byte " << i;
    } else if (i == 3) {
      // The way is learnt from byte gaps only, two of them before it counts:
      // the first interval after the wake-up bytes' is late by it.
      EXPECT_EQ(interval, gap_ns + 35'000) << "byte " << i;
    } else {
      // After the held byte, the lead that follows the usual way stands a
      // step off it for a byte.
      EXPECT_GE(interval, gap_ns - departure_lead_step_ns) << "byte " << i;
      EXPECT_LE(interval, gap_ns + departure_lead_step_ns) << "byte " << i;
    }
  }
}

TEST_F(TransferTest, CtsRisingAgainDuringTheTransferChangesNothing) {
  line.cts = cts_by_read({true, false, true});
  transfer();
  EXPECT_EQ(line.sent_bytes(), "\x55\x55" + image_bytes());
  EXPECT_EQ(console.output, started + "O.K.\r\n");
  EXPECT_EQ(line.cts_reads, 2);  // CTS is not looked at once the image goes
}

TEST_F(TransferTest, ADeviceFailingMidwayEndsTheRunWithoutOK) {
  const struct {
    std::errc error;
    int number;
    const char* why;
  } rows[] = {
      {std::errc::io_error, 57, "adapter pulled out"},
      {std::errc::no_such_device, 57, "adapter pulled out"},
      {std::errc::timed_out, 24, "transmitter stuck"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    console.output.clear();
    line.sent.clear();
    line.cts_reads = 0;
    line.cts = cts_until_bytes(2);
    line.fail_from_byte = 300;
    line.write_failure = row.error;
    EXPECT_RUN_TIME_ERROR(transfer(), row.number);
    EXPECT_EQ(line.sent.size(), 300u);
    EXPECT_EQ(console.output, started);  // the progress message, and no "O.K."
  }
}

TEST_F(TransferTest, ACtsSampleOnABrokenLinkEndsTheRunWithDeviceIoErrorAndNoMessage) {
  // A connection lost before the first sample, and one lost after the
  // wake-up bytes of a radio that never released CTS: neither is the radio
  // speaking.
  const struct {
    const char* what;
    int broken_at_read;
    std::size_t bytes_sent;
  } rows[] = {
      {"lost before the first sample", 1, 0},
      {"lost after the wake-up bytes", 2, 2},
  };
  std::vector<FailureLocation> where;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    console.output.clear();
    line.sent.clear();
    line.cts_reads = 0;
    line.cts = cts_always(true);
    line.broken_at_cts_read = row.broken_at_read;
    EXPECT_RUN_TIME_ERROR(transfer(), 57);
    EXPECT_EQ(line.sent.size(), row.bytes_sent);
    EXPECT_EQ(console.output, "");
    line.cts_reads = 0;
    where.push_back(testing::failure_location_of([&] { transfer(); }));
  }
  ASSERT_EQ(where.size(), 2u);
  EXPECT_NE(where[0].position, where[1].position);  // each sample is a statement of its own
}

TEST_F(TransferTest, TheSampleAfterTheWakeUpGivesALatePortTimeToShowTheRelease) {
  line.cts = cts_until_bytes(2);
  transfer();
  EXPECT_EQ(line.release_bounds, std::vector<std::chrono::milliseconds>{cts_release_bound});
  EXPECT_EQ(line.cts_reads, 2);  // the first sample is a single one
}

TEST_F(TransferTest, EachSendingStatementHasAPositionOfItsOwn) {
  // Failing at the first wake-up byte, the second, and two image bytes.
  std::vector<FailureLocation> where;
  for (const std::size_t failing : {0u, 1u, 2u, 300u}) {
    line.sent.clear();
    line.cts_reads = 0;
    line.cts = cts_until_bytes(2);
    line.fail_from_byte = failing;
    where.push_back(testing::failure_location_of([this] { transfer(); }));
  }
  ASSERT_EQ(where.size(), 4u);
  EXPECT_NE(where[0].position, where[1].position);
  EXPECT_NE(where[1].position, where[2].position);
  EXPECT_NE(where[0].position, where[2].position);
  EXPECT_EQ(where[2], where[3]);  // the one statement of the loop
}

TEST(TransferMessages, AreCodePage437Bytes) {
  // " A rádió nincs beviteli módban"
  EXPECT_EQ(transfer_message::not_in_input_mode,
            "\x20\x41\x20\x72\xA0\x64\x69\xA2\x20\x6E\x69\x6E\x63\x73\x20\x62\x65\x76\x69\x74\x65"
            "\x6C\x69\x20\x6D\xA2\x64\x62\x61\x6E");
  // " A rádió nem kezdte el az adatok vételét"
  EXPECT_EQ(transfer_message::did_not_start_receiving,
            "\x20\x41\x20\x72\xA0\x64\x69\xA2\x20\x6E\x65\x6D\x20\x6B\x65\x7A\x64\x74\x65\x20\x65"
            "\x6C\x20\x61\x7A\x20\x61\x64\x61\x74\x6F\x6B\x20\x76\x82\x74\x65\x6C\x82\x74");
  // "A programozás megkezdôdött. Várj kb. 21 mp-et !"
  EXPECT_EQ(transfer_message::programming_started,
            "\x41\x20\x70\x72\x6F\x67\x72\x61\x6D\x6F\x7A\xA0\x73\x20\x6D\x65\x67\x6B\x65\x7A\x64"
            "\x93\x64\x94\x74\x74\x2E\x20\x56\xA0\x72\x6A\x20\x6B\x62\x2E\x20\x32\x31\x20\x6D\x70"
            "\x2D\x65\x74\x20\x21");
  EXPECT_EQ(transfer_message::done, "O.K.");
}

TEST_F(TransferTest, AStopFoundAtAPauseSendsNothingMore) {
  // Before the first wake-up byte, after each wake-up byte's pause, after
  // each image byte's gap and after the last pause: 514 safe points.
  const struct {
    int stop_at;
    std::size_t bytes_sent;
  } rows[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {103, 102}, {513, 512}, {514, 512}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stop_at);
    testing::ScriptedLine fresh{clock};
    fresh.cts = cts_until_bytes(2);
    ports.lines["COM1"] = &fresh;
    console.output.clear();
    console.stop_after = row.stop_at;
    EXPECT_EQ(transfer(), TransferOutcome::stopped);
    EXPECT_EQ(fresh.sent.size(), row.bytes_sent);
    EXPECT_EQ(console.output.find("O.K."), std::string::npos);
  }
}

TEST_F(TransferTest, AWholeTransferPassesEverySafePoint) {
  line.cts = cts_until_bytes(2);
  EXPECT_EQ(transfer(), TransferOutcome::sent);
  EXPECT_EQ(console.stop_questions, 514);
  EXPECT_EQ(line.sent.size(), 512u);
}

TEST_F(TransferTest, TellsEachSampleAndEachByteWithItsPlace) {
  struct Recorder : TransferObserver {
    void cts_sampled(bool asserted, bool after_wake_up) override {
      samples.push_back({asserted, after_wake_up});
    }
    void byte_sending(int place, int image_index, std::uint8_t value) override {
      sending.push_back({place, image_index, value});
    }
    void byte_sent(int place, int image_index, std::uint8_t value) override {
      sent.push_back({place, image_index, value});
    }
    std::vector<std::pair<bool, bool>> samples;
    std::vector<std::tuple<int, int, std::uint8_t>> sending, sent;
  } recorder;
  line.cts = cts_until_bytes(2);
  SerialLink link = open_link("COM1", ports);
  run_transfer(link, com1_status_port, image, pacing, radio_4261, recorder);
  EXPECT_EQ(recorder.samples, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
  ASSERT_EQ(recorder.sent.size(), 512u);
  EXPECT_EQ(recorder.sending, recorder.sent);
  EXPECT_EQ(recorder.sent[0], std::make_tuple(0, -1, std::uint8_t{0x55}));
  EXPECT_EQ(recorder.sent[1], std::make_tuple(1, -1, std::uint8_t{0x55}));
  for (int place = 2; place < 512; ++place) {
    ASSERT_EQ(recorder.sent[place], std::make_tuple(place, place - 2, image.bytes[place - 2]));
  }
}

}  // namespace
}  // namespace chprg

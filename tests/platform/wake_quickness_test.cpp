// How much later a wait may end when the host runs quick after a wake-up.
#include "platform/wake_quickness.h"

#include <gtest/gtest.h>

#include <vector>

namespace chprg {
namespace {

TEST(WakeQuickness, AReadQuickerThanTheUsualEndsTheWaitLaterByTheDifferenceWithinTheLimit) {
  constexpr std::int64_t usual = 15'000;
  const std::vector<std::int64_t> usual_reads(wake_read_window, usual);
  const struct {
    const char* why;
    std::vector<std::int64_t> earlier;
    std::int64_t read;
    std::int64_t later;
  } rows[] = {
      {"too few reads yet to know the usual one",
       std::vector<std::int64_t>(wake_read_window_least - 1, usual), usual - 4'000, 0},
      {"as usual", usual_reads, usual, 0},
      {"slower than usual", usual_reads, usual + 30'000, 0},
      {"4 us quicker", usual_reads, usual - 4'000, 4'000},
      {"much quicker: at most the limit", usual_reads, 1'000, wake_later_limit_ns},
      {"the usual read is the middle one: a few odd ones move it not",
       {usual, usual, 90'000, usual, 2'000, usual, usual, 60'000, usual},
       usual - 3'000,
       3'000},
      {"the oldest reads are forgotten: the host has warmed up since",
       [] {
         std::vector<std::int64_t> reads(wake_read_window, 30'000);
         reads.insert(reads.end(), wake_read_window, 8'000);
         return reads;
       }(),
       8'000, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    WakeQuickness quickness;
    for (std::int64_t read : row.earlier) quickness.later_ns(read);
    EXPECT_EQ(quickness.later_ns(row.read), row.later);
  }
}

}  // namespace
}  // namespace chprg

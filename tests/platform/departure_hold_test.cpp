// When a stamped byte reached the wire, from its stamp and the send's return.
#include "platform/departure_hold.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace chprg {
namespace {

struct Send {
  std::int64_t way_back;                   // from the stamp to the return
  std::optional<std::int64_t> waited = 0;  // for a processor, during the send
  std::int64_t after_ns = 42'910'470;      // from the return of the send before
};

TEST(DepartureHold, ASendReturningLaterThanUsualWithoutWaitingHadItsByteHeld) {
  constexpr std::int64_t stamp = 1'000'000'000;
  constexpr std::int64_t usual = 25'000;
  const struct {
    const char* why;
    std::vector<Send> earlier;
    Send send;
    std::int64_t moved_ns;
  } rows[] = {
      {"too few sends yet to know the usual way back",
       {{usual}, {usual}},
       {usual + return_allowance_ns + 30'000},
       0},
      {"as usual", {{usual}, {usual}, {usual}}, {usual}, 0},
      {"within the allowance", {{usual}, {usual}, {usual}}, {usual + return_allowance_ns}, 0},
      {"30 us over the allowance",
       {{usual}, {usual}, {usual}},
       {usual + return_allowance_ns + 30'000},
       30'000},
      {"as late, all of it waiting for a processor: preempted after the byte left",
       {{usual}, {usual}, {usual}},
       {usual + return_allowance_ns + 30'000, return_allowance_ns + 30'000},
       0},
      {"preempted for a millisecond after the byte left",
       {{usual}, {usual}, {usual}},
       {usual + 1'000'000, 1'000'000},
       0},
      {"held 30 us over the allowance and preempted for 50 us",
       {{usual}, {usual}, {usual}},
       {usual + return_allowance_ns + 30'000 + 50'000, 50'000},
       30'000},
      {"where the host cannot tell the wait: no hold",
       {{usual}, {usual}, {usual}},
       {usual + return_allowance_ns + 30'000, std::nullopt},
       0},
      {"at the limit",
       {{usual}, {usual}, {usual}},
       {usual + return_hold_limit_ns},
       return_hold_limit_ns - return_allowance_ns},
      {"held up for 5 ms: counted up to the limit",
       {{usual}, {usual}, {usual}},
       {5'025'000},
       return_hold_limit_ns - return_allowance_ns},
      {"the quick sends of the start are forgotten",
       {{10'000}, {10'000}, {10'000}, {60'000}, {60'000}, {60'000}, {60'000}, {60'000}},
       {60'000 + return_allowance_ns + 20'000},
       20'000},
      {"one odd quick way back moves the usual one little",
       {{usual}, {usual}, {usual}, {5'000}},
       {usual + return_allowance_ns + 10'000},
       10'000},
      {"a send that waited is no usual way back",
       {{usual}, {usual}, {usual}, {60'000, 1}, {60'000, 1}, {60'000, 1}},
       {usual + return_allowance_ns + 30'000},
       30'000},
      {"nor are sends close after the one before",
       {{usual}, {usual}, {usual}, {60'000, 0, 1}, {60'000, 0, 1}, {60'000, 0, 1}},
       {usual + return_allowance_ns + 30'000},
       30'000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    DepartureHold hold;
    std::int64_t at = stamp;
    std::int64_t returned = at - 42'910'470;
    for (const Send& send : row.earlier) {
      at = returned + send.after_ns;
      returned = at + send.way_back;
      hold.departure(at, returned, send.waited);
    }
    at = returned + row.send.after_ns;
    EXPECT_EQ(hold.departure(at, at + row.send.way_back, row.send.waited), at + row.moved_ns);
  }
}

}  // namespace
}  // namespace chprg

#include "platform/rfc2217/com_port_client_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "platform/rfc2217/com_port_option.h"
#include "tests/support/scripted_com_port_server.h"

namespace chprg {
namespace {

using testing::Bytes;
using testing::ComPortServerScript;
using testing::opening_commands;
using testing::ScriptedComPortServer;
using OpenState = ComPortClientSession::OpenState;
namespace cmd = com_port::command;

constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t start = 5'000 * ms;
constexpr std::int64_t open_bound = 2'000 * ms;
constexpr std::int64_t one_way = 1 * ms;  // each direction of the connection

// A session and a scripted server joined by a connection that takes one_way
// each way, on a clock that jumps from event to event: the next arrival, the
// session's deadline, or the radio's scripted release of CTS.
class Connection {
 public:
  explicit Connection(ComPortServerScript script, std::size_t piece = SIZE_MAX)
      : server(script), session(LineSettings{}, start, start + open_bound), piece_(piece) {
    to_client(server.greeting());
  }

  template <typename Done>
  void run_until(Done done, std::int64_t limit = start + 10'000 * ms) {
    for (;;) {
      take_client_output();
      if (done()) return;
      std::optional<std::int64_t> next = session.deadline();
      for (const auto* queue : {&to_server_, &to_client_}) {
        if (!queue->empty() && (!next || queue->front().first < *next)) {
          next = queue->front().first;
        }
      }
      if (release_cts_at && (!next || *release_cts_at < *next)) next = release_cts_at;
      if (!next || *next > limit) return;
      now = std::max(now, *next);
      if (release_cts_at && *release_cts_at <= now) {
        release_cts_at.reset();
        to_client(server.set_cts(false));
      }
      while (!to_server_.empty() && to_server_.front().first <= now) {
        to_client(server.receive(to_server_.front().second));
        to_server_.pop_front();
      }
      while (!to_client_.empty() && to_client_.front().first <= now) {
        const Bytes bytes = std::move(to_client_.front().second);
        to_client_.pop_front();
        for (std::size_t i = 0; i < bytes.size(); i += piece_) {
          const std::size_t n = std::min(piece_, bytes.size() - i);
          session.receive(std::span<const std::uint8_t>(bytes.data() + i, n), now);
        }
      }
      session.advance(now);
    }
  }

  void open() {
    run_until([&] { return !session.opening(); });
    ASSERT_EQ(session.open_state(), OpenState::open);
  }

  int requests_seen() const { return server.record().modem_requests; }

  std::int64_t now = start;
  std::optional<std::int64_t> release_cts_at;
  ScriptedComPortServer server;
  ComPortClientSession session;

 private:
  void to_client(Bytes bytes) {
    if (!bytes.empty()) to_client_.emplace_back(now + one_way, std::move(bytes));
  }
  void take_client_output() {
    const auto out = session.output();
    if (out.empty()) return;
    to_server_.emplace_back(now + one_way, Bytes(out.begin(), out.end()));
    session.output_sent(out.size());
  }

  std::size_t piece_;
  std::deque<std::pair<std::int64_t, Bytes>> to_server_;
  std::deque<std::pair<std::int64_t, Bytes>> to_client_;
};

template <typename Change>
ComPortServerScript script(Change change) {
  ComPortServerScript s;
  change(s);
  return s;
}

TEST(ComPortClientSession, OpensOnlyWhenEveryLineSettingIsConfirmedAndWaitsForNothingElse) {
  // One round trip takes 2 ms: the options, then the settings and their answers.
  constexpr std::int64_t two_round_trips = 4 * one_way;
  const struct {
    const char* what;
    ComPortServerScript script;
    std::size_t piece;  // bytes per receive()
    OpenState state;
    HostError failure;
    std::int64_t settled_by;  // after the start
  } rows[] = {
      {"a well-behaved server", {}, SIZE_MAX, OpenState::open, no_host_error, two_round_trips},
      {"bytes arriving one at a time", {}, 1, OpenState::open, no_host_error, two_round_trips},
      {"answers held back and sent in reverse order",
       script([](auto& s) { s.reverse_answers = true; }), SIZE_MAX, OpenState::open, no_host_error,
       two_round_trips},
      {"every SET-CONTROL answered 1", script([](auto& s) { s.fixed_control_answer = true; }),
       SIZE_MAX, OpenState::open, no_host_error, two_round_trips},
      {"no answer to DTR, RTS, the mask, the purge or a modem-state request", script([](auto& s) {
         s.answer_dtr_rts = false;
         s.answer_mask = false;
         s.answer_purge = false;
         s.answer_modem_requests = false;
         s.report_modem_state = false;
       }),
       SIZE_MAX, OpenState::open, no_host_error, two_round_trips},
      {"junk data and overlong subnegotiations around every answer",
       script([](auto& s) { s.flood = true; }), 7, OpenState::open, no_host_error, two_round_trips},
      {"never a word", script([](auto& s) { s.silent = true; }), SIZE_MAX, OpenState::failed,
       std::errc::timed_out, open_bound},
      {"COM-PORT-OPTION agreed, no line setting ever answered",
       script([](auto& s) { s.answer_line_settings = false; }), SIZE_MAX, OpenState::failed,
       std::errc::timed_out, open_bound},
      {"every answer but SET-PARITY", script([](auto& s) { s.never_answered = cmd::set_parity; }),
       SIZE_MAX, OpenState::failed, std::errc::timed_out, open_bound},
      {"no SET-CONTROL answered, so flow control is unconfirmed",
       script([](auto& s) { s.never_answered = cmd::set_control; }), SIZE_MAX, OpenState::failed,
       std::errc::timed_out, open_bound},
      {"flow control answered as hardware flow control",
       script([](auto& s) { s.flow_answer = com_port::control::hardware_flow; }), SIZE_MAX,
       OpenState::failed, std::errc::invalid_argument, two_round_trips},
      {"the baud rate answered with another", script([](auto& s) { s.baud_answer = 9600; }),
       SIZE_MAX, OpenState::failed, std::errc::invalid_argument, two_round_trips},
      {"COM-PORT-OPTION refused", script([](auto& s) { s.agree_com_port = false; }), SIZE_MAX,
       OpenState::failed, std::errc::operation_not_supported, 2 * one_way},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Connection c(row.script, row.piece);
    c.run_until([&] { return !c.session.opening(); });
    EXPECT_EQ(c.session.open_state(), row.state);
    EXPECT_EQ(c.session.failure(), row.failure);
    if (row.settled_by == open_bound) {
      EXPECT_EQ(c.now, start + open_bound);  // the deadline, not a moment later
    } else {
      EXPECT_LE(c.now, start + row.settled_by);
    }
    if (row.state == OpenState::failed) {
      c.session.send_data(0x55);  // a port that did not open takes no data
      EXPECT_TRUE(c.session.output().empty());
    }
    // The settings go out only once the option is agreed, all at once.
    const auto& seen = c.server.record().commands;
    if (row.script.agree_com_port && !row.script.silent) {
      ASSERT_GE(seen.size(), opening_commands().size());
      EXPECT_EQ(std::vector<Bytes>(seen.begin(), seen.begin() + opening_commands().size()),
                opening_commands());
    } else {
      EXPECT_TRUE(seen.empty());
    }
  }
}

TEST(ComPortClientSession, DataGoesOutUnchangedWithOxFFDoubled) {
  Connection c({});
  c.open();
  c.run_until([] { return false; }, c.now + 10 * ms);  // the late answers are in
  ASSERT_TRUE(c.session.output().empty());
  const Bytes data = {0x55, 0x00, 0x0D, 0xFF, 0x1A};
  for (const std::uint8_t b : data) c.session.send_data(b);
  const auto out = c.session.output();
  EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{0x55, 0x00, 0x0D, 0xFF, 0xFF, 0x1A}));
  c.run_until([] { return false; }, c.now + 10 * ms);
  EXPECT_EQ(c.server.record().data, data);
}

TEST(ComPortClientSession, KeptModemStatesAreEachOneThatArrivedWithItsTimeBoundedInNumber) {
  Connection c({});
  c.open();
  c.session.keep_modem_states(2);
  const auto notify = [](std::uint8_t state) {
    return Bytes{0xFF, 0xFA, 44, 107, state, 0xFF, 0xF0};  // NOTIFY-MODEMSTATE from a server
  };
  Bytes three = notify(0x10);
  for (const std::uint8_t state : {std::uint8_t{0x00}, std::uint8_t{0x30}}) {
    const Bytes one = notify(state);
    three.insert(three.end(), one.begin(), one.end());
  }
  c.session.receive(three, 123);
  const auto kept = c.session.take_modem_states();
  ASSERT_EQ(kept.size(), 2u);  // the oldest gave way
  EXPECT_EQ(kept[0].state, 0x00);
  EXPECT_EQ(kept[1].state, 0x30);
  EXPECT_EQ(kept[1].at_ns, 123);
  EXPECT_TRUE(c.session.take_modem_states().empty());
  EXPECT_EQ(c.session.modem_state(), 0x30);
}

TEST(ComPortClientSession, AServerThatDoesNotAnswerModemStateQuestionsCostsOneWaitOnly) {
  Connection answers({});
  answers.open();
  answers.session.ask_modem_state(answers.now);
  const std::int64_t asked = answers.now;
  answers.run_until([&] { return !answers.session.awaiting_modem_state(); });
  EXPECT_EQ(answers.now, asked + 2 * one_way);
  EXPECT_TRUE(answers.session.cts_asserted());

  Connection mute(script([](auto& s) { s.answer_modem_requests = false; }));
  mute.open();
  mute.session.ask_modem_state(mute.now);
  const std::int64_t first = mute.now;
  mute.run_until([&] { return !mute.session.awaiting_modem_state(); });
  EXPECT_EQ(mute.now, first + ComPortClientSession::modem_state_answer_ns);
  EXPECT_TRUE(mute.session.cts_asserted());  // as notified at the open
  mute.session.ask_modem_state(mute.now);    // asked, but not waited for
  EXPECT_FALSE(mute.session.awaiting_modem_state());
  EXPECT_FALSE(mute.session.output().empty());
}

TEST(ComPortClientSession, WaitingForTheReleaseOfCtsAsksAgainUntilItIsReleasedOrTheBoundPasses) {
  constexpr std::int64_t bound = 1'500 * ms;
  const struct {
    const char* what;
    ComPortServerScript script;
    std::optional<std::int64_t> release_after;  // after the wait starts
    bool released;
    std::int64_t ended_after_min;
    std::int64_t ended_after_max;
  } rows[] = {
      {"released at once", {}, 0, true, one_way, 2 * one_way},
      {"released after a second, questions answered",
       {},
       1'000 * ms,
       true,
       1'000 * ms,
       1'000 * ms + ComPortClientSession::ask_again_ns + 2 * one_way},
      {"released after a second, questions never answered, the change notified",
       script([](auto& s) { s.answer_modem_requests = false; }), 1'000 * ms, true,
       1'000 * ms + one_way, 1'000 * ms + one_way},
      {"never released", {}, std::nullopt, false, bound, bound},
      {"never released, questions never answered",
       script([](auto& s) { s.answer_modem_requests = false; }), std::nullopt, false, bound, bound},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Connection c(row.script);
    c.open();
    const std::int64_t began = c.now;
    const int requests_before = c.requests_seen();
    if (row.release_after) c.release_cts_at = began + *row.release_after;
    c.session.await_cts_release(began, bound);
    c.run_until([&] { return !c.session.awaiting_cts_release(); });
    EXPECT_EQ(c.session.cts_asserted(), !row.released);
    EXPECT_GE(c.now - began, row.ended_after_min);
    EXPECT_LE(c.now - began, row.ended_after_max);
    // Asked again after each answer, never more often than ask_again_ns.
    EXPECT_LE(c.requests_seen() - requests_before, bound / ComPortClientSession::ask_again_ns + 1);
    EXPECT_FALSE(c.session.deadline().has_value());
  }
}

TEST(ComPortClientSession, TheCloseAsksForDtrOffAndWaitsBoundedForTheAnswer) {
  for (const bool echoed : {true, false}) {
    SCOPED_TRACE(echoed ? "DTR off echoed" : "never echoed");
    Connection c(script([&](auto& s) { s.answer_dtr_rts = echoed; }));
    c.open();
    const std::int64_t began = c.now;
    c.session.start_close(began);
    c.run_until([&] { return !c.session.closing(); });
    EXPECT_EQ(c.now - began, echoed ? 2 * one_way : ComPortClientSession::close_answer_ns);
    EXPECT_EQ(c.server.record().commands.back(),
              (Bytes{cmd::set_control, com_port::control::dtr_off}));
  }
}

TEST(ComPortClientSession, ALostConnectionEndsEveryWait) {
  Connection opening({});
  opening.session.connection_lost(std::errc::connection_reset);
  EXPECT_EQ(opening.session.open_state(), OpenState::failed);
  EXPECT_EQ(opening.session.failure(), std::errc::connection_reset);
  EXPECT_TRUE(opening.session.output().empty());
  EXPECT_FALSE(opening.session.deadline().has_value());

  Connection waiting({});
  waiting.open();
  waiting.session.await_cts_release(waiting.now, 1'500 * ms);
  waiting.session.connection_lost(std::errc::connection_reset);
  EXPECT_FALSE(waiting.session.awaiting_cts_release());
  EXPECT_FALSE(waiting.session.awaiting_modem_state());
  EXPECT_EQ(waiting.session.lost(), std::errc::connection_reset);
  waiting.session.send_data(0x55);
  waiting.session.start_close(waiting.now);
  EXPECT_TRUE(waiting.session.output().empty());  // nothing goes out on a lost connection
  EXPECT_FALSE(waiting.session.closing());
}

}  // namespace
}  // namespace chprg

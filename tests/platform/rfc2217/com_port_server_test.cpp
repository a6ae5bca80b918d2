#include "platform/rfc2217/com_port_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/rfc2217/com_port_option.h"
#include "platform/rfc2217/telnet_codes.h"
#include "platform/rfc2217/telnet_encoder.h"

namespace chprg {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace cmd = com_port::command;
namespace modem = com_port::modem;

constexpr std::int64_t ms = 1000000;

// A client of the server, on a clock set by hand: every NOTIFY-MODEMSTATE it
// reads, with the time it came.
class Client : private TelnetEvents, private ComPortServerEvents {
 public:
  explicit Client(ComPortServer::Options options) : server_(std::move(options), *this) {
    server_.start();
    take_output();
  }

  void at(double t_ms) { now_ = static_cast<std::int64_t>(t_ms * ms); }
  void agree() {
    Bytes wire;
    append_negotiation(wire, telnet::will, telnet::option::com_port_option);
    send(wire);
  }
  void command(std::uint8_t code, const Bytes& value = {}) {
    Bytes wire;
    com_port::append_com_port_command(wire, code, value);
    send(wire);
  }
  void ask() { command(cmd::notify_modemstate); }
  void levels(std::uint8_t levels) {
    server_.set_modem_levels(levels, now_);
    take_output();
  }
  void advance() {
    server_.advance(now_);
    take_output();
  }

  ComPortServer& server() { return server_; }
  /// (time in ms, state) of each NOTIFY-MODEMSTATE so far.
  const std::vector<std::pair<double, int>>& states() const { return states_; }

 private:
  void send(const Bytes& wire) {
    server_.receive(wire, now_);
    take_output();
  }
  void take_output() {
    parser_.feed(server_.output(), *this);
    server_.output().clear();
  }
  void on_data(std::span<const std::uint8_t>) override {}
  void on_negotiation(std::uint8_t, std::uint8_t) override {}
  void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override {
    if (option == telnet::option::com_port_option && payload.size() == 2 &&
        payload[0] == com_port::server_code(cmd::notify_modemstate)) {
      states_.emplace_back(static_cast<double>(now_) / ms, payload[1]);
    }
  }

  ComPortServer server_;
  TelnetParser parser_;
  std::int64_t now_ = 0;
  std::vector<std::pair<double, int>> states_;
};

TEST(ComPortServer, ReportsModemStateChangesAsLateAsAskedAndAnswersAtOnce) {
  constexpr std::uint8_t cts = modem::clear_to_send;
  constexpr std::uint8_t dcts = modem::delta_clear_to_send;
  using Answers = ModemStateAnswers;
  const struct {
    const char* what;
    double delay_ms;
    Answers answers;
    std::function<void(Client&)> run;
    std::vector<std::pair<double, int>> states;
  } rows[] = {
      {"no delay: a change is reported at once",
       0,
       Answers::live,
       [](Client& c) {
         c.at(5);
         c.levels(0);
       },
       {{0, cts}, {5, dcts}}},
      {"1 s: the change is reported 1 s after it, not before",
       1000,
       Answers::live,
       [](Client& c) {
         c.at(5);
         c.levels(0);
         c.at(1004.9);
         c.advance();
         c.at(1005);
         c.advance();
         c.at(1500);
         c.advance();  // nothing more
       },
       {{0, cts}, {1005, dcts}}},
      {"live: asked meanwhile, the line as it is; the report still comes",
       1000,
       Answers::live,
       [](Client& c) {
         c.at(5);
         c.levels(0);
         c.at(16);
         c.ask();
         c.at(1005);
         c.advance();
       },
       {{0, cts}, {16, 0}, {1005, dcts}}},
      {"polled: asked meanwhile, the state before the change until it is reported",
       1000,
       Answers::polled,
       [](Client& c) {
         c.at(5);
         c.levels(0);
         c.at(16);
         c.ask();
         c.at(1005);
         c.advance();
         c.at(1100);
         c.ask();
       },
       {{0, cts}, {16, cts}, {1005, dcts}, {1100, 0}}},
      {"polled without a delay: answers follow the line",
       0,
       Answers::polled,
       [](Client& c) {
         c.at(5);
         c.levels(0);
         c.ask();
       },
       {{0, cts}, {5, dcts}, {5, 0}}},
      {"two changes within the delay: one report, the state then and the delta",
       1000,
       Answers::live,
       [](Client& c) {
         c.at(5);
         c.levels(0);
         c.at(300);
         c.levels(cts);
         c.at(1005);
         c.advance();
       },
       {{0, cts}, {1005, cts | dcts}}},
      {"a report due goes out before the answer to what the client sends later",
       1000,
       Answers::live,
       [](Client& c) {
         c.at(5);
         c.levels(0);
         c.at(2000);
         c.ask();
       },
       {{0, cts}, {2000, dcts}, {2000, 0}}},
      {"a mask of CTS alone: CTS going low is not reported, on time or late",
       1000,
       Answers::live,
       [](Client& c) {
         c.command(cmd::set_modemstate_mask, {cts});
         c.at(5);
         c.levels(0);
         c.at(1005);
         c.advance();
       },
       {{0, cts}, {0, cts}}},
      {"the mask set: the state at once, whatever the delay",
       1000,
       Answers::live,
       [](Client& c) {
         c.at(5);
         c.levels(0);
         c.at(10);
         c.command(cmd::set_modemstate_mask, {0xFF});
         c.at(1005);
         c.advance();
       },
       {{0, cts}, {10, 0}, {1005, dcts}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Client client({"test", cts, static_cast<std::int64_t>(row.delay_ms * ms), row.answers});
    client.agree();
    row.run(client);
    EXPECT_EQ(client.states(), row.states);
    EXPECT_FALSE(client.server().next_deadline().has_value());
  }
}

TEST(ComPortServer, TellsWhenTheNextReportIsDue) {
  Client client({"test", modem::clear_to_send, 250 * ms, ModemStateAnswers::live});
  client.agree();
  EXPECT_FALSE(client.server().next_deadline().has_value());
  client.at(40);
  client.levels(0);
  EXPECT_EQ(client.server().next_deadline(), 290 * ms);
  client.at(100);
  client.levels(modem::clear_to_send);  // joins the report already due
  EXPECT_EQ(client.server().next_deadline(), 290 * ms);
  client.at(290);
  client.advance();
  EXPECT_FALSE(client.server().next_deadline().has_value());
}

TEST(ComPortServer, GivesTheDeltaOfEachLine) {
  const struct {
    const char* what;
    std::uint8_t before, after;
    int state;
  } rows[] = {
      {"CTS rises", 0x00, 0x10, 0x11},
      {"DSR falls", 0x20, 0x00, 0x02},
      {"DCD rises", 0x00, 0x80, 0x88},
      {"the ring ends: its trailing edge", 0x40, 0x00, 0x04},
      {"the ring starts: no delta", 0x00, 0x40, 0x40},
      {"all at once", 0xF0, 0x00, 0x0F},
      {"the low bits given are not lines", 0x10, 0x1F, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Client client({"test", row.before, 0, ModemStateAnswers::live});
    client.agree();
    client.levels(row.after);
    ASSERT_EQ(client.states().size(), row.state < 0 ? 1u : 2u);
    EXPECT_EQ(client.states().front().second, row.before);
    if (row.state >= 0) {
      EXPECT_EQ(client.states().back().second, row.state);
    }
  }
}

TEST(ComPortServer, TellsNothingBeforeTheOptionIsAgreed) {
  Client client({"test", modem::clear_to_send, 0, ModemStateAnswers::live});
  client.at(5);
  client.levels(0);
  EXPECT_TRUE(client.states().empty());
  EXPECT_FALSE(client.server().com_port_agreed());
  client.at(10);
  client.ask();  // a client that speaks the option has taken it
  EXPECT_TRUE(client.server().com_port_agreed());
  EXPECT_EQ(client.states(), (std::vector<std::pair<double, int>>{{10, 0}, {10, 0}}));
}

}  // namespace
}  // namespace chprg

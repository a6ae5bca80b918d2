#include "tools/radio/radio_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/rfc2217/com_port_option.h"
#include "platform/rfc2217/telnet_codes.h"
#include "platform/rfc2217/telnet_encoder.h"

namespace chprg {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace cmd = com_port::command;
namespace ctl = com_port::control;

constexpr double gap_ms = 42.95;

// The client's side of a session: what it sends, and the answers it reads.
class Client : private TelnetEvents {
 public:
  explicit Client(RadioOptions options = {}) : session_(options, "127.0.0.1:5555") {
    session_.start();
    take_output();
  }

  void send(const Bytes& wire) {
    session_.receive(wire, static_cast<std::int64_t>(now_ms_ * 1e6));
    take_output();
  }
  void command(std::uint8_t code, const Bytes& value = {}) {
    Bytes wire;
    com_port::append_com_port_command(wire, code, value);
    send(wire);
  }
  void negotiate() {
    Bytes wire;
    append_negotiation(wire, telnet::will, telnet::option::binary);
    append_negotiation(wire, telnet::will, telnet::option::com_port_option);
    send(wire);
  }
  /// The open as the programs do it, with the settings given.
  void open(std::uint32_t baud = 4800, std::uint8_t parity = com_port::parity::none,
            std::uint8_t dtr = ctl::dtr_on, std::uint8_t rts = ctl::rts_off) {
    negotiate();
    command(cmd::set_baudrate, com_port::baud_rate_value(baud));
    command(cmd::set_datasize, {8});
    command(cmd::set_parity, {parity});
    command(cmd::set_stopsize, {1});
    command(cmd::set_control, {ctl::no_flow_control});
    command(cmd::set_control, {dtr});
    command(cmd::set_control, {rts});
    command(cmd::set_modemstate_mask, {0xFF});
    command(cmd::purge_data, {com_port::purge::receive});
  }
  void byte_at(double at_ms, std::uint8_t value) {
    now_ms_ = at_ms;
    Bytes wire;
    append_data(wire, Bytes{value});
    send(wire);
  }
  /// Wake-up, then the image with CHPRG1's pauses; returns the time of the last byte.
  double transfer(const ImageBuffer& image, std::size_t count = image_size) {
    byte_at(0, 0x55);
    byte_at(gap_ms, 0x55);
    double t = gap_ms + 11.0;
    for (std::size_t i = 0; i < count; ++i, t += gap_ms) byte_at(t, image.bytes[i]);
    return t - gap_ms;
  }

  /// Lets the clock run to `at_ms` with nothing from the client.
  void wait_until(double at_ms) {
    now_ms_ = at_ms;
    session_.advance(static_cast<std::int64_t>(now_ms_ * 1e6));
    take_output();
  }

  RadioSession& session() { return session_; }
  /// Every COM-PORT-OPTION answer so far: code, value.
  const std::vector<Bytes>& answers() const { return answers_; }
  std::optional<std::uint8_t> last_modem_state() const { return modem_state_; }

 private:
  void take_output() {
    parser_.feed(session_.output(), *this);
    session_.output().clear();
  }
  void on_data(std::span<const std::uint8_t>) override {}
  void on_negotiation(std::uint8_t, std::uint8_t) override {}
  void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override {
    if (option != telnet::option::com_port_option || payload.empty()) return;
    answers_.emplace_back(payload.begin(), payload.end());
    if (payload[0] == com_port::server_code(cmd::notify_modemstate) && payload.size() > 1) {
      modem_state_ = payload[1];
    }
  }

  RadioSession session_;
  TelnetParser parser_;
  double now_ms_ = 0;
  std::vector<Bytes> answers_;
  std::optional<std::uint8_t> modem_state_;
};

ImageBuffer example_image() {
  ImageBuffer image = create_image();
  put_channel(image, 1, 0xBE65, 0xBE5D);
  put_channel(image, 2, 0xBFFF, 0xBCDF);
  return image;
}

std::string all_faults(const SessionReport& report) {
  std::string text;
  for (const auto& f : report.faults) text += f + "\n";
  return text;
}

TEST(RadioSession, TakesAFullTransferAndReportsItAsTheRadioSawIt) {
  Client client;
  client.open();
  EXPECT_EQ(client.last_modem_state(), com_port::modem::clear_to_send);
  const ImageBuffer image = example_image();
  client.byte_at(0, 0x55);
  EXPECT_TRUE(client.session().cts_asserted());
  client.byte_at(gap_ms, 0x55);
  // CTS drops at once, reported as a change.
  EXPECT_FALSE(client.session().cts_asserted());
  EXPECT_EQ(client.last_modem_state(), com_port::modem::delta_clear_to_send);
  double t = gap_ms + 11.0;
  for (std::size_t i = 0; i < image_size; ++i, t += gap_ms) client.byte_at(t, image.bytes[i]);
  client.command(cmd::set_control, {ctl::dtr_off});

  const SessionReport report = client.session().finish(SessionEnd::client_closed);
  EXPECT_TRUE(report.faults.empty()) << all_faults(report);
  EXPECT_EQ(report.bytes_received, 512u);
  EXPECT_EQ(report.wake_up_bytes, 2u);
  EXPECT_EQ(report.image_bytes, image_size);
  EXPECT_EQ(report.image.bytes, image.bytes);
  EXPECT_EQ(report.image_gaps_ms.size(), 509u);
  EXPECT_FALSE(report.dtr_at_end);

  const std::string text = format_report(report);
  for (const char* line : {
           "session from 127.0.0.1:5555, radio ready\n",
           "line settings at the first byte: 4800 baud, 8 data bits, parity none, 1 stop bit, "
           "flow control none\n",
           "control lines at the first byte: DTR on, RTS off; modem-state mask 0xFF\n",
           "DTR at the end: off\n",
           "bytes received: 512\n",
           "wake-up bytes: 2, 42.950 ms apart\n",
           "image bytes: 510 of 510\n",
           "pause from the wake-up to the image: 11.000 ms\n",
           "gaps between image bytes: 509, min 42.950 ms, median 42.950 ms, max 42.950 ms "
           "(minimum allowed 41.910 ms)\n",
           "image transfer: 21.862 s from the first to the last image byte\n",
           "  slot 1: 435.125 MHz  435.225 MHz  (0xBE65 0xBE5D)\n",
           "  slot 2: 430.000 MHz  440.000 MHz  (0xBFFF 0xBCDF)\n",
           "  slot 3: empty\n",
           "  slot 8: empty\n",
           "fixed bytes: right\n",
           "faults: none\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "in:\n" << text;
  }
}

TEST(RadioSession, CountsTheGapsThatArriveMoreThanTwentyMicrosecondsShort) {
  // Image byte 100 arrives 21 us early, image byte 300 19 us early, the
  // second wake-up byte 30 us early: the gaps before the first and the last
  // are short, the gaps after them long; the one of 19 us is in tolerance.
  RadioOptions options;
  options.nominal_gap_ms = gap_ms;
  Client client(options);
  client.open();
  const ImageBuffer image = example_image();
  client.byte_at(0, 0x55);
  client.byte_at(gap_ms - 0.030, 0x55);
  for (std::size_t i = 0; i < image_size; ++i) {
    const double early = i == 100 ? 0.021 : i == 300 ? 0.019 : 0;
    client.byte_at(gap_ms + 11.0 + static_cast<double>(i) * gap_ms - early, image.bytes[i]);
  }
  const SessionReport report = client.session().finish(SessionEnd::client_closed);
  EXPECT_TRUE(report.faults.empty()) << all_faults(report);  // the fault limit is 1 ms
  EXPECT_EQ(report.gaps_short_of_nominal, 2u);
  const std::string text = format_report(report);
  EXPECT_NE(text.find("against the nominal 42.950 ms: "), std::string::npos) << text;
  EXPECT_NE(text.find("shortest -21.0 us; "), std::string::npos) << text;
  EXPECT_NE(text.find(" over 509 gaps, 0.040 ms late in all; 2 gaps more than 20 us short\n"),
            std::string::npos)
      << text;
}

TEST(RadioSession, FindsWhatARadioWouldNotTake) {
  const auto bad_frame = [] {
    ImageBuffer image = example_image();
    image.bytes[4] = 0;
    return image;
  };
  const auto bad_trailer = [] {
    ImageBuffer image = example_image();
    image.bytes[85] = 0x3E;
    return image;
  };
  const struct {
    const char* what;
    RadioMode mode;
    std::function<void(Client&)> run;
    const char* fault;  // nullptr: no fault at all
  } rows[] = {
      {"the radio's line at 9600 baud", RadioMode::ready,
       [](Client& c) {
         c.open(9600);
         c.transfer(example_image());
       },
       "the line was not set to 4800 baud 8N1 at the first byte: 9600 baud"},
      {"even parity", RadioMode::ready,
       [](Client& c) {
         c.open(4800, com_port::parity::even);
         c.transfer(example_image());
       },
       "parity even"},
      {"DTR never asserted", RadioMode::ready,
       [](Client& c) {
         c.open(4800, com_port::parity::none, ctl::dtr_off);
         c.transfer(example_image());
       },
       "DTR was not asserted at byte 1"},
      {"RTS asserted", RadioMode::ready,
       [](Client& c) {
         c.open(4800, com_port::parity::none, ctl::dtr_on, ctl::rts_on);
         c.transfer(example_image());
       },
       "RTS was asserted at byte 1"},
      {"a short pause", RadioMode::ready,
       [](Client& c) {
         c.open();
         const ImageBuffer image = example_image();
         c.byte_at(0, 0x55);
         c.byte_at(gap_ms, 0x55);
         double t = 60;
         for (std::size_t i = 0; i < image_size; ++i) {
           t += i == 99 ? 20.0 : gap_ms;
           c.byte_at(t, image.bytes[i]);
         }
       },
       "the pause before image byte 100 was 20.000 ms, under the minimum of 41.910 ms"},
      {"a byte other than the wake-up first", RadioMode::ready,
       [](Client& c) {
         c.open();
         c.byte_at(0, 0x41);
         c.transfer(example_image());
       },
       "byte 1 before the wake-up was 0x41, not 0x55"},
      {"the image cut short", RadioMode::ready,
       [](Client& c) {
         c.open();
         c.transfer(example_image(), 300);
       },
       "the image was incomplete: 300 of 510 bytes"},
      {"a byte too many", RadioMode::ready,
       [](Client& c) {
         c.open();
         const double t = c.transfer(example_image());
         c.byte_at(t + gap_ms, 0);
       },
       "1 bytes arrived beyond the image"},
      {"a fixed byte wrong", RadioMode::ready,
       [&](Client& c) {
         c.open();
         c.transfer(bad_frame());
       },
       "the fixed bytes of the image are wrong"},
      {"a record's trailer wrong", RadioMode::ready,
       [&](Client& c) {
         c.open();
         c.transfer(bad_trailer());
       },
       "slot 2 does not end in 3F 3F"},
      {"a client that leaves without a word", RadioMode::ready, [](Client& c) { c.open(); },
       "the wake-up was incomplete: 0 of 2 bytes 0x55"},
      {"off: nothing sent", RadioMode::off, [](Client& c) { c.open(); }, nullptr},
      {"off: bytes sent anyway", RadioMode::off,
       [](Client& c) {
         c.open();
         c.byte_at(0, 0x55);
         c.byte_at(gap_ms, 0x55);
       },
       "2 bytes arrived while the radio was switched off"},
      {"deaf: the two wake-up bytes", RadioMode::deaf,
       [](Client& c) {
         c.open();
         c.byte_at(0, 0x55);
         c.byte_at(gap_ms, 0x55);
       },
       nullptr},
      {"deaf: the image sent anyway", RadioMode::deaf,
       [](Client& c) {
         c.open();
         c.transfer(example_image(), 3);
       },
       "3 bytes arrived after the wake-up, which the radio ignored"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    RadioOptions options;
    options.mode = row.mode;
    Client client(options);
    row.run(client);
    if (row.mode != RadioMode::ready) {
      EXPECT_EQ(client.session().cts_asserted(), row.mode == RadioMode::deaf);
    }
    const SessionReport report = client.session().finish(SessionEnd::client_closed);
    const std::string faults = all_faults(report);
    if (row.fault == nullptr) {
      EXPECT_EQ(faults, "");
    } else {
      EXPECT_NE(faults.find(row.fault), std::string::npos) << faults;
    }
  }
}

TEST(RadioSession, AnswersEverySettingWithTheValueInEffect) {
  Client client;
  client.negotiate();
  const auto last = [&] { return client.answers().back(); };
  const std::uint8_t s = com_port::server_offset;
  client.command(cmd::set_baudrate, {0, 0, 0, 0});  // asks
  EXPECT_EQ(last(), (Bytes{s + cmd::set_baudrate, 0, 0, 0x25, 0x80}));
  client.command(cmd::set_baudrate, {0, 0, 0x12, 0xC0});
  EXPECT_EQ(last(), (Bytes{s + cmd::set_baudrate, 0, 0, 0x12, 0xC0}));
  client.command(cmd::set_datasize, {9});  // no such size: the one in effect
  EXPECT_EQ(last(), (Bytes{s + cmd::set_datasize, 8}));
  client.command(cmd::set_control, {ctl::request_dtr});
  EXPECT_EQ(last(), (Bytes{s + cmd::set_control, ctl::dtr_off}));
  client.command(cmd::set_control, {ctl::dtr_on});
  EXPECT_EQ(last(), (Bytes{s + cmd::set_control, ctl::dtr_on}));
  client.command(cmd::set_control, {ctl::request_rts});
  EXPECT_EQ(last(), (Bytes{s + cmd::set_control, ctl::rts_off}));
  client.command(cmd::purge_data, {com_port::purge::receive});
  EXPECT_EQ(last(), (Bytes{s + cmd::purge_data, 1}));
  client.command(cmd::signature);
  const Bytes name = {'c', 'h', 'p', 'r', 'g', '-', 'r', 'a', 'd', 'i', 'o'};
  Bytes expected = {s + cmd::signature};
  expected.insert(expected.end(), name.begin(), name.end());
  EXPECT_EQ(last(), expected);

  client.command(cmd::set_control, {ctl::inbound_xon_xoff});
  client.command(cmd::set_control, {ctl::request_inbound_flow});
  EXPECT_EQ(last(), (Bytes{s + cmd::set_control, ctl::inbound_xon_xoff}));
  client.command(cmd::set_control, {ctl::request_flow});
  EXPECT_EQ(last(), (Bytes{s + cmd::set_control, ctl::no_flow_control}));
  client.command(cmd::set_control, {ctl::break_on});
  client.command(cmd::set_control, {ctl::request_break});
  EXPECT_EQ(last(), (Bytes{s + cmd::set_control, ctl::break_on}));

  // As with a real server, a change whose masked state is zero is not told:
  // with a mask of CTS alone, CTS going low is seen only when asked.
  client.command(cmd::set_modemstate_mask, {0x10});
  EXPECT_EQ(client.answers().end()[-2], (Bytes{s + cmd::set_modemstate_mask, 0x10}));
  EXPECT_EQ(client.last_modem_state(), 0x10);
  const std::size_t before = client.answers().size();
  client.byte_at(0, 0x55);
  client.byte_at(gap_ms, 0x55);
  EXPECT_FALSE(client.session().cts_asserted());
  EXPECT_EQ(client.answers().size(), before);
  client.command(cmd::notify_modemstate);  // asked
  EXPECT_EQ(last(), (Bytes{s + cmd::notify_modemstate, 0x00}));
}

TEST(RadioSession, ReportsTheReleaseOfCtsLateAndAnswersQuestionsAtOnce) {
  const std::uint8_t cts = com_port::modem::clear_to_send;
  const struct {
    const char* what;
    ModemStateAnswers answers;
    std::uint8_t asked_meanwhile;  // the answer to a question 11 ms after the wake-up
  } rows[] = {
      {"live: the line as it is", ModemStateAnswers::live, 0x00},
      {"polled: the state last reported", ModemStateAnswers::polled, cts},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    RadioOptions options;
    options.cts_delay_ms = 1000;
    options.cts_answers = row.answers;
    Client client(options);
    client.open();
    EXPECT_EQ(client.last_modem_state(), cts);
    client.byte_at(0, 0x55);
    client.byte_at(gap_ms, 0x55);
    EXPECT_FALSE(client.session().cts_asserted());
    EXPECT_EQ(client.last_modem_state(), cts) << "told at once";
    EXPECT_EQ(client.session().next_deadline(), static_cast<std::int64_t>((gap_ms + 1000) * 1e6));

    client.wait_until(gap_ms + 11);
    client.command(cmd::notify_modemstate);
    EXPECT_EQ(client.last_modem_state(), row.asked_meanwhile);
    client.wait_until(gap_ms + 999);
    EXPECT_EQ(client.last_modem_state(), row.asked_meanwhile);
    client.wait_until(gap_ms + 1000);
    EXPECT_EQ(client.last_modem_state(), com_port::modem::delta_clear_to_send);
    EXPECT_FALSE(client.session().next_deadline().has_value());
    client.command(cmd::notify_modemstate);
    EXPECT_EQ(client.last_modem_state(), 0x00);

    // The image after the late report: the radio takes it as ever.
    const ImageBuffer image = example_image();
    double t = gap_ms + 1011;
    for (std::size_t i = 0; i < image_size; ++i, t += gap_ms) client.byte_at(t, image.bytes[i]);
    const SessionReport report = client.session().finish(SessionEnd::client_closed);
    EXPECT_TRUE(report.faults.empty()) << all_faults(report);
    EXPECT_EQ(report.image.bytes, image.bytes);
  }
}

TEST(RadioSession, DropsAfterTheBytesAskedForAndCallsThatNoFault) {
  RadioOptions options;
  options.drop_after = 100;
  Client client(options);
  client.open();
  client.transfer(example_image(), 200);
  EXPECT_TRUE(client.session().wants_to_drop());
  const SessionReport report = client.session().finish(SessionEnd::dropped);
  EXPECT_EQ(report.bytes_received, 100u);
  EXPECT_EQ(report.image_bytes, 98u);
  EXPECT_TRUE(report.faults.empty()) << all_faults(report);
  const std::string text = format_report(report);
  EXPECT_NE(text.find("ended: the emulator dropped the connection, as asked\n"), std::string::npos);
  EXPECT_NE(text.find("  slot 3: not received\n"), std::string::npos) << text;
}

TEST(RadioSession, SurvivesAnyStreamWithFixedMemory) {
  std::mt19937 random(2217);
  Client client;
  client.open();
  // Random bytes, rich in IAC, SB and SE, with commands of every code.
  for (int chunk = 0; chunk < 400; ++chunk) {
    Bytes wire(2048);
    for (auto& b : wire) {
      const unsigned pick = random() % 8;
      b = pick == 0   ? telnet::iac
          : pick == 1 ? telnet::sb
          : pick == 2 ? telnet::se
          : pick == 3 ? 44
                      : static_cast<std::uint8_t>(random());
    }
    client.send(wire);
  }
  const SessionReport report = client.session().finish(SessionEnd::client_closed);
  EXPECT_LE(report.faults.size(), RadioSession::max_faults + 1);
  EXPECT_LE(report.image_bytes, image_size);
  EXPECT_FALSE(format_report(report).empty());
}

TEST(RadioSession, CtsSwitchTurnsCtsOverOnTimeAndReportsEachTurn) {
  const std::uint8_t cts = com_port::modem::clear_to_send;
  const std::uint8_t delta = com_port::modem::delta_clear_to_send;
  RadioOptions options;
  options.cts_switch_ms = 100;
  Client client(options);
  client.wait_until(0);
  client.open();
  EXPECT_EQ(client.last_modem_state(), cts);
  EXPECT_EQ(client.session().next_deadline(), 100'000'000);
  client.wait_until(99.9);
  EXPECT_TRUE(client.session().cts_asserted());
  client.wait_until(100);
  EXPECT_FALSE(client.session().cts_asserted());
  EXPECT_EQ(client.last_modem_state(), delta);
  client.wait_until(250);  // one turn at 200 ms
  EXPECT_TRUE(client.session().cts_asserted());
  EXPECT_EQ(client.last_modem_state(), cts | delta);
  EXPECT_EQ(client.session().next_deadline(), 300'000'000);
  client.wait_until(420);  // two turns meanwhile: back where it was, and told so
  EXPECT_TRUE(client.session().cts_asserted());
  const SessionReport report = client.session().finish(SessionEnd::client_closed);
  EXPECT_EQ(report.bytes_received, 0u);
}

}  // namespace
}  // namespace chprg

#include "platform/port_map.h"
#include "platform/rfc2217/network_serial_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "errors/host_error_map.h"
#include "platform/rfc2217/com_port_option.h"
#include "platform/rfc2217/telnet_codes.h"
#include "tests/support/loopback_rfc2217_server.h"
#include "tests/support/loopback_socket.h"

namespace chprg {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
namespace cmd = com_port::command;

using testing::LoopbackRfc2217Server;
using testing::LoopbackServerRecord;
using testing::LoopbackServerScript;

// A script changed from the defaults by `change`.
template <typename Change>
LoopbackServerScript script(Change change) {
  LoopbackServerScript s;
  change(s);
  return s;
}

const LineSettings radio_line{};  // 4800 8N1, RTS off

int open_error_number(HostError error) {
  return run_time_error_for(HostOperation::open_port, error);
}

// The radio's line opened on `server`; null, with the test failed, when it
// does not open.
std::unique_ptr<SerialDevice> open_radio_line(const LoopbackRfc2217Server& server) {
  auto opened = open_network_serial_device(server.address(), radio_line, host_network());
  EXPECT_TRUE(opened.ok()) << static_cast<int>(opened.error);
  return opened.ok() ? std::move(opened.value) : nullptr;
}

// open_radio_line(), the radio found ready (CTS) and sent the first
// wake-up byte.
std::unique_ptr<SerialDevice> open_and_wake(const LoopbackRfc2217Server& server) {
  std::unique_ptr<SerialDevice> port = open_radio_line(server);
  if (port) {
    EXPECT_TRUE(port->cts_asserted());
    EXPECT_EQ(port->send_byte(0x55), no_host_error);
  }
  return port;
}

TEST(NetworkSerialDeviceOnLoopback, OpensWithTheRadiosSettingsAndCarriesEveryByteValueUnchanged) {
  for (const bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "IPv6" : "IPv4");
    LoopbackRfc2217Server server({}, ipv6);
    if (!server.bound()) {
      ASSERT_TRUE(ipv6);
      GTEST_SKIP() << "this host has no IPv6 loopback";
    }
    auto opened = open_network_serial_device(std::string(network_port_scheme) + server.address(),
                                             radio_line, host_network());
    ASSERT_TRUE(opened.ok()) << static_cast<int>(opened.error);
    SerialDevice& port = *opened.value;
    EXPECT_TRUE(port.cts_asserted());
    for (int value = 0; value < 256; ++value) {
      ASSERT_EQ(port.send_byte(static_cast<std::uint8_t>(value)), no_host_error);
    }
    server.set_cts(false);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(port.cts_asserted());
    server.set_cts(true);
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(port.cts_asserted());
    port.close();
    port.close();  // a second close does nothing

    const LoopbackServerRecord seen = server.finish();
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(seen.data, all);
    const std::vector<Bytes>& opening = testing::opening_commands();
    ASSERT_GE(seen.commands.size(), opening.size() + 1);
    EXPECT_EQ(std::vector<Bytes>(seen.commands.begin(), seen.commands.begin() + opening.size()),
              opening);
    EXPECT_EQ(seen.commands.back(), (Bytes{cmd::set_control, com_port::control::dtr_off}));
    EXPECT_EQ(seen.modem_requests, 4);  // the open and each of the three CTS reads
    EXPECT_TRUE(seen.saw_end);
  }
}

TEST(NetworkSerialDeviceOnLoopback, CopesWithServersThatAnswerOutOfOrderPartlyOrNotAtAll) {
  const struct {
    const char* what;
    LoopbackServerScript script;
  } rows[] = {
      {"answers in reverse order, SET-CONTROL always answered 1, no mask answer",
       script([](LoopbackServerScript& s) {
         s.protocol.reverse_answers = true;
         s.protocol.fixed_control_answer = true;
         s.protocol.answer_mask = false;
       })},
      {"modem-state requests never answered; notifications only",
       script([](LoopbackServerScript& s) { s.protocol.answer_modem_requests = false; })},
      {"junk data and overlong subnegotiations around every answer",
       script([](LoopbackServerScript& s) { s.protocol.flood = true; })},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    LoopbackRfc2217Server server(row.script);
    const std::unique_ptr<SerialDevice> port = open_and_wake(server);
    ASSERT_NE(port, nullptr);
    server.set_cts(false);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(port->cts_asserted());
    EXPECT_EQ(port->send_byte(0xFF), no_host_error);
    port->close();
    EXPECT_EQ(server.finish().data, (Bytes{0x55, 0xFF}));
  }
}

TEST(NetworkSerialDeviceOnLoopback, AServerThatCannotBeUsedGivesDeviceUnavailableWithinTheBound) {
  // A port nobody listens on.
  testing::LoopbackSocket probe(false);
  const std::string closed_port = probe.address();
  probe.close();

  LoopbackRfc2217Server silent(script([](LoopbackServerScript& s) { s.protocol.silent = true; }));
  LoopbackRfc2217Server refuses_option(
      script([](LoopbackServerScript& s) { s.protocol.agree_com_port = false; }));
  LoopbackRfc2217Server other_baud(
      script([](LoopbackServerScript& s) { s.protocol.baud_answer = 9600; }));
  LoopbackRfc2217Server unconfirmed(
      script([](LoopbackServerScript& s) { s.protocol.answer_line_settings = false; }));
  LoopbackRfc2217Server hardware_flow(script(
      [](LoopbackServerScript& s) { s.protocol.flow_answer = com_port::control::hardware_flow; }));
  const struct {
    const char* what;
    std::string address;
    HostError error;  // no_host_error: any error will do
  } rows[] = {
      {"connection refused", closed_port, std::errc::connection_refused},
      {"a server that never answers", silent.address(), std::errc::timed_out},
      {"COM-PORT-OPTION refused", refuses_option.address(), std::errc::operation_not_supported},
      {"the baud rate answered with another", other_baud.address(), std::errc::invalid_argument},
      {"the option agreed, the line settings never confirmed", unconfirmed.address(),
       std::errc::timed_out},
      {"flow control answered as hardware flow", hardware_flow.address(),
       std::errc::invalid_argument},
      // Empty labels: the resolver refuses the name without asking a name server.
      {"a name that cannot be looked up", "no..such..host:7217", no_host_error},
      {"no port", "127.0.0.1", std::errc::invalid_argument},
      {"port 0", "127.0.0.1:0", std::errc::invalid_argument},
      {"the scheme alone", "rfc2217://", std::errc::invalid_argument},
      {"IPv6 without brackets", "::1:7217", std::errc::invalid_argument},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto started = SteadyClock::now();
    const auto opened = open_network_serial_device(row.address, radio_line, host_network());
    if (row.address == unconfirmed.address()) {
      EXPECT_GE(SteadyClock::now() - started, 1900ms);  // waited to the open's bound
    }
    const auto took = SteadyClock::now() - started;
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.value, nullptr);
    if (row.error != no_host_error) {
      EXPECT_EQ(opened.error, row.error);
    }
    EXPECT_EQ(open_error_number(opened.error), 68);
    EXPECT_LT(took, 3s);
  }
}

TEST(NetworkSerialDeviceOnLoopback, AnswersTheRunDoesNotNeedNeverDelayTheFirstSample) {
  // No answer to the mask, DTR or RTS ever: the first CTS sample and the
  // first wake-up byte follow the confirmed settings at once.
  LoopbackRfc2217Server server(script([](LoopbackServerScript& s) {
    s.protocol.answer_mask = false;
    s.protocol.answer_dtr_rts = false;
  }));
  const auto started = SteadyClock::now();
  auto opened = open_network_serial_device(server.address(), radio_line, host_network());
  ASSERT_TRUE(opened.ok()) << static_cast<int>(opened.error);
  EXPECT_TRUE(opened.value->cts_asserted());
  EXPECT_EQ(opened.value->send_byte(0x55), no_host_error);
  opened.value->close();
  const LoopbackServerRecord seen = server.finish();
  ASSERT_TRUE(seen.first_data_at.has_value());
  const auto to_first_byte = *seen.first_data_at - started;
  EXPECT_LT(to_first_byte, 100ms);
  std::printf("[ figure ] first data byte %.1f ms after the start of the open\n",
              std::chrono::duration<double, std::milli>(to_first_byte).count());
}

TEST(NetworkSerialDeviceOnLoopback, ALostConnectionIsALinkFailureAtTheCtsSample) {
  // The server drops the connection when the first sample asks for the
  // modem state (the open asks once before).
  LoopbackRfc2217Server server(
      script([](LoopbackServerScript& s) { s.drop_at_modem_request = 2; }));
  const std::unique_ptr<SerialDevice> port = open_radio_line(server);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->link_failure(), no_host_error);
  EXPECT_FALSE(port->cts_asserted());
  EXPECT_NE(port->link_failure(), no_host_error);
  EXPECT_EQ(run_time_error_for(HostOperation::send_to_port, port->link_failure()), 57);
  EXPECT_FALSE(port->cts_asserted_awaiting_release(1500ms));
  EXPECT_NE(port->send_byte(0x55), no_host_error);
  port->close();
}

TEST(NetworkSerialDeviceOnLoopback,
     TheSampleAfterTheWakeUpWaitsForAReleaseThatReachesTheServerLate) {
  const struct {
    const char* what;
    LoopbackServerScript script;
    bool released;
  } rows[] = {
      {"released a second after the wake-up, questions answered",
       script([](LoopbackServerScript& s) { s.release_cts_after_wake_up = 1000ms; }), true},
      {"released a second after the wake-up, only notified", script([](LoopbackServerScript& s) {
         s.release_cts_after_wake_up = 1000ms;
         s.protocol.answer_modem_requests = false;
       }),
       true},
      {"never released", {}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    LoopbackRfc2217Server server(row.script);
    const std::unique_ptr<SerialDevice> port = open_and_wake(server);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->send_byte(0x55), no_host_error);
    const auto asked = SteadyClock::now();
    EXPECT_EQ(port->cts_asserted_awaiting_release(1500ms), !row.released);
    const auto took = SteadyClock::now() - asked;
    if (row.released) {
      EXPECT_GE(took, 900ms);
      EXPECT_LT(took, 1300ms);
    } else {
      EXPECT_GE(took, 1500ms);
      EXPECT_LT(took, 1700ms);
    }
    port->close();
    const LoopbackServerRecord seen = server.finish();
    EXPECT_LE(seen.modem_requests, 2 + 1500 / 20 + 1);  // asked again, but not in a loop
  }
}

TEST(NetworkSerialDeviceOnLoopback, AServerThatNeverStopsSendingCannotStretchTheBounds) {
  LoopbackRfc2217Server server(script([](LoopbackServerScript& s) {
    s.stream = true;
    s.protocol.report_modem_state = false;
  }));
  const auto started = SteadyClock::now();
  auto opened = open_network_serial_device(server.address(), radio_line, host_network());
  EXPECT_LT(SteadyClock::now() - started, 3s);
  ASSERT_TRUE(opened.ok()) << static_cast<int>(opened.error);  // the settings were confirmed
  const auto asked = SteadyClock::now();
  EXPECT_FALSE(opened.value->cts_asserted());  // no modem state ever came
  EXPECT_LT(SteadyClock::now() - asked, 1s);
  const auto waited = SteadyClock::now();
  EXPECT_FALSE(opened.value->cts_asserted_awaiting_release(1500ms));
  EXPECT_LT(SteadyClock::now() - waited, 1700ms);
  const auto closing = SteadyClock::now();
  opened.value->close();
  EXPECT_LT(SteadyClock::now() - closing, 3s);
}

TEST(NetworkSerialDeviceOnLoopback, ALostConnectionFailsTheSendWithDeviceIoErrorAndNoSignal) {
  const auto previous = std::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end this test
  const struct {
    const char* what;
    LoopbackServerScript script;
    bool half_closed;
  } rows[] = {
      {"the server drops the connection",
       script([](LoopbackServerScript& s) { s.drop_after_data = 10; }), false},
      {"the server closes its side and reads on",
       script([](LoopbackServerScript& s) { s.half_close_after_data = 10; }), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    LoopbackRfc2217Server server(row.script);
    const std::unique_ptr<SerialDevice> port = open_radio_line(server);
    ASSERT_NE(port, nullptr);
    HostError failure = no_host_error;
    int sent = 0;
    for (; sent < 200 && failure == no_host_error; ++sent) {
      failure = port->send_byte(0x3F);
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_NE(failure, no_host_error);
    if (row.half_closed) {
      EXPECT_EQ(failure, server_closed_error);
    }
    EXPECT_GE(sent, 10);
    EXPECT_EQ(run_time_error_for(HostOperation::send_to_port, failure), 57);
    EXPECT_NE(port->send_byte(0x3F), no_host_error);  // and so on
    EXPECT_FALSE(port->cts_asserted());
    const auto started = SteadyClock::now();
    port->close();
    EXPECT_LT(SteadyClock::now() - started, 100ms);  // nobody left to answer
    const LoopbackServerRecord seen = server.finish();
    // A server that only closed its side still reads: it hears DTR off.
    if (row.half_closed) {
      ASSERT_FALSE(seen.commands.empty());
      EXPECT_EQ(seen.commands.back(), (Bytes{cmd::set_control, com_port::control::dtr_off}));
      EXPECT_TRUE(seen.saw_end);
    }
  }
  std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace chprg

// The network serial device over a scripted socket: the session's driving,
// the host's faults and the close, without a network.
#include "platform/rfc2217/network_serial_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/rfc2217/com_port_option.h"
#include "tests/support/scripted_network.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using testing::ScriptedNetwork;

const LineSettings radio_line{};

TEST(NetworkSerialDevice, OpensSendsEveryByteInOneCallAndClosesWithDtrOffAndAFin) {
  ScriptedNetwork network;
  auto opened = open_network_serial_device("rfc2217://[::1]:7000", radio_line, network);
  ASSERT_TRUE(opened.ok()) << static_cast<int>(opened.error);
  EXPECT_EQ(network.connects, (std::vector<std::string>{"::1:7000"}));
  const PortSettings& port = network.link.server.settings();
  EXPECT_EQ(port.baud, 4800u);
  EXPECT_TRUE(port.dtr);
  EXPECT_FALSE(port.rts);

  SerialDevice& device = *opened.value;
  EXPECT_TRUE(device.cts_asserted());
  for (const int value : {0x55, 0xFF, 0x0D, 0x00}) {
    const int calls = network.link.send_calls;
    ASSERT_EQ(device.send_byte(static_cast<std::uint8_t>(value)), no_host_error);
    EXPECT_EQ(network.link.send_calls, calls + 1);  // one send, 0xFF doubled within it
  }
  EXPECT_EQ(network.link.data, (std::vector<std::uint8_t>{0x55, 0xFF, 0x0D, 0x00}));
  const auto modem = device.modem_lines();
  ASSERT_TRUE(modem.ok());
  EXPECT_TRUE(modem.value.cts && modem.value.dsr && modem.value.dcd && modem.value.ri);

  device.close();
  EXPECT_FALSE(network.link.server.settings().dtr);
  EXPECT_TRUE(network.link.sending_closed);
  device.close();  // a second close does nothing
  EXPECT_NE(device.send_byte(0x55), no_host_error);
}

TEST(NetworkSerialDevice, AddressesAndConnectsThatFailAreNoPermissionErrors) {
  const struct {
    const char* what;
    const char* address;
    std::optional<HostError> refusal;
    HostError error;
    bool connects;
  } rows[] = {
      {"no port", "127.0.0.1", std::nullopt, std::errc::invalid_argument, false},
      {"port 0", "rfc2217://127.0.0.1:0", std::nullopt, std::errc::invalid_argument, false},
      {"the scheme alone", "rfc2217://", std::nullopt, std::errc::invalid_argument, false},
      {"refused", "h:1", std::errc::connection_refused, std::errc::connection_refused, true},
      {"a firewall's refusal", "h:1", std::errc::permission_denied, std::errc::host_unreachable,
       true},
      {"no buffers", "h:1", std::errc::no_buffer_space, std::errc::not_enough_memory, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptedNetwork network;
    network.refusal = row.refusal;
    const auto opened = open_network_serial_device(row.address, radio_line, network);
    EXPECT_EQ(opened.error, row.error);
    EXPECT_EQ(network.connects.size(), row.connects ? 1u : 0u);
    EXPECT_NE(opened.error, std::errc::permission_denied);
    EXPECT_NE(opened.error, std::errc::operation_would_block);
  }
}

TEST(NetworkSerialDevice, AServerThatNeverAnswersTimesOutWithinTheOpensBound) {
  ScriptedNetwork network;
  network.link.silent = true;
  const auto started = SteadyClock::now();
  const auto opened = open_network_serial_device("h:1", radio_line, network);
  const auto took = SteadyClock::now() - started;
  EXPECT_EQ(opened.error, std::errc::timed_out);
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 2500ms);
}

TEST(NetworkSerialDevice, ALostConnectionIsALinkFailureAndEverySendFails) {
  const struct {
    const char* what;
    bool peer_closed;
    std::optional<HostError> send_error;
    HostError lost;
  } rows[] = {
      {"the server closed its side", true, std::nullopt, server_closed_error},
      {"reset", false, std::errc::connection_reset, std::errc::connection_reset},
      {"unacknowledged for too long", false, std::errc::timed_out, std::errc::connection_aborted},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptedNetwork network;
    auto opened = open_network_serial_device("h:1", radio_line, network);
    ASSERT_TRUE(opened.ok());
    SerialDevice& device = *opened.value;
    network.link.peer_closed = row.peer_closed;
    network.link.send_error = row.send_error;
    EXPECT_EQ(device.send_byte(0x3F), row.lost);
    EXPECT_EQ(device.link_failure(), row.lost);
    EXPECT_NE(device.link_failure(), std::errc::timed_out);  // a lost link, not a stalled port
    EXPECT_FALSE(device.cts_asserted());
    EXPECT_NE(device.send_byte(0x3F), no_host_error);
    const auto closing = SteadyClock::now();
    device.close();
    EXPECT_LT(SteadyClock::now() - closing, 100ms);  // nobody left to answer
    // A server that only closed its side still reads: it hears DTR off.
    EXPECT_EQ(!network.link.server.settings().dtr, row.peer_closed);
  }
}

TEST(NetworkSerialDevice, BytesLeftUnacknowledgedForTwoSecondsAreALostLink) {
  ScriptedNetwork network;
  auto opened = open_network_serial_device("h:1", radio_line, network);
  ASSERT_TRUE(opened.ok());
  SerialDevice& device = *opened.value;
  network.link.unacknowledged = 8;  // a few in flight: nothing to say
  EXPECT_EQ(device.send_byte(0x3F), no_host_error);
  network.link.unacknowledged = 40;
  const auto stalled = SteadyClock::now();
  HostError failure = no_host_error;
  while (failure == no_host_error && SteadyClock::now() - stalled < 3s) {
    failure = device.send_byte(0x3F);
    std::this_thread::sleep_for(40ms);
  }
  const auto took = SteadyClock::now() - stalled;
  EXPECT_EQ(failure, std::errc::connection_aborted);
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 2300ms);
}

// How long `call` took.
template <typename Call>
SteadyClock::duration time_of(Call&& call) {
  const auto started = SteadyClock::now();
  call();
  return SteadyClock::now() - started;
}

// A device on `network` whose server then leaves `unacknowledged` bytes
// without acknowledgement; null, with the test failed, when it does not open.
std::unique_ptr<SerialDevice> open_leaving_unacknowledged(
    ScriptedNetwork& network, std::optional<std::size_t> unacknowledged) {
  auto opened = open_network_serial_device("h:1", radio_line, network);
  EXPECT_TRUE(opened.ok());
  network.link.unacknowledged = unacknowledged;
  return opened.ok() ? std::move(opened.value) : nullptr;
}

TEST(NetworkSerialDevice, DeliveryIsConfirmedOnlyOnceEverythingIsAcknowledged) {
  const struct {
    const char* what;
    std::optional<std::size_t> unacknowledged;
    HostError error;
  } rows[] = {
      {"all acknowledged", 0, no_host_error},
      {"the host cannot tell", std::nullopt, no_host_error},
      {"three bytes never acknowledged", 3, std::errc::connection_aborted},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptedNetwork network;
    const auto device = open_leaving_unacknowledged(network, row.unacknowledged);
    ASSERT_NE(device, nullptr);
    EXPECT_LT(time_of([&] { EXPECT_EQ(device->await_delivery(300ms), row.error); }), 400ms);
    EXPECT_EQ(device->link_failure(), row.error);
  }
}

TEST(NetworkSerialDevice, AStopEndsAStalledSendAtOnceAndTheCloseWithinHalfASecond) {
  ScriptedNetwork network;
  auto opened = open_network_serial_device("h:1", radio_line, network);
  ASSERT_TRUE(opened.ok());
  SerialDevice& device = *opened.value;
  struct StopAt : WaitQuestion {
    SteadyClock::time_point at = SteadyClock::now() + 200ms;
    int asked = 0;
    bool give_up() override {
      ++asked;
      return SteadyClock::now() >= at;
    }
  } question;
  device.ask_while_waiting(&question);
  network.link.room = 0;  // the server takes nothing more
  network.link.unacknowledged = 30;
  EXPECT_EQ(device.send_byte(0x55), std::errc::interrupted);
  EXPECT_LT(SteadyClock::now() - question.at, 60ms);
  EXPECT_GT(question.asked, 1);
  EXPECT_EQ(device.send_byte(0x55), std::errc::interrupted);  // no wait goes on
  const auto closing = SteadyClock::now();
  device.close();
  EXPECT_LT(SteadyClock::now() - closing, 550ms);
}

TEST(NetworkSerialDevice, ASendTheServerTakesNothingOfIsTimedOutAfterTwoSeconds) {
  ScriptedNetwork network;
  auto opened = open_network_serial_device("h:1", radio_line, network);
  ASSERT_TRUE(opened.ok());
  network.link.room = 0;
  const auto started = SteadyClock::now();
  EXPECT_EQ(opened.value->send_byte(0x55), std::errc::timed_out);
  const auto took = SteadyClock::now() - started;
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 2500ms);
}

TEST(NetworkSerialDevice, TheCloseWaitsBoundedForTheServersAcknowledgement) {
  const struct {
    const char* what;
    std::optional<std::size_t> unacknowledged;
    std::chrono::milliseconds least;
    std::chrono::milliseconds most;
  } rows[] = {
      {"all acknowledged: the pause alone", 0, 20ms, 200ms},
      {"the host cannot tell: the pause alone", std::nullopt, 20ms, 200ms},
      {"never acknowledged: the bound, then DTR off", 3, 500ms, 800ms},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptedNetwork network;
    const auto device = open_leaving_unacknowledged(network, row.unacknowledged);
    ASSERT_NE(device, nullptr);
    const auto took = time_of([&] { device->close(); });
    EXPECT_GE(took, row.least);
    EXPECT_LT(took, row.most);
    EXPECT_FALSE(network.link.server.settings().dtr);
  }
}

TEST(NetworkSerialDevice, AWaitForTheServerAsksWhetherToGiveUp) {
  // A stalled send and a CTS sample of a server that never answers: each
  // wait asks about every 20 ms, and gives up at the third question; the
  // close still says DTR off.
  struct GiveUpAtThird : WaitQuestion {
    bool give_up() override { return ++asked == 3; }
    int asked = 0;
  };
  for (const bool stalled_send : {true, false}) {
    SCOPED_TRACE(stalled_send ? "a stalled send" : "a CTS sample");
    ScriptedNetwork network;
    auto opened = open_network_serial_device("h:1", radio_line, network);
    ASSERT_TRUE(opened.ok());
    SerialDevice& device = *opened.value;
    GiveUpAtThird question;
    device.ask_while_waiting(&question);
    const auto started = SteadyClock::now();
    if (stalled_send) {
      network.link.room = 0;
      EXPECT_EQ(device.send_byte(0x55), std::errc::interrupted);
    } else {
      network.link.silent = true;
      device.cts_asserted();
    }
    const auto took = SteadyClock::now() - started;
    EXPECT_EQ(question.asked, 3);
    EXPECT_LT(took, 300ms);  // not the 2 s or 0.5 s bound
    network.link.room = 1000;
    network.link.silent = false;
    device.close();
    EXPECT_EQ(question.asked, 3);  // the close asks nobody
    EXPECT_FALSE(network.link.server.settings().dtr);
  }
}

}  // namespace
}  // namespace chprg

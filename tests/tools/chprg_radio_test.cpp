// chprg-radio as a process on loopback: what a client of it sees.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "channels/image_buffer.h"
#include "platform/port_map.h"
#include "platform/rfc2217/com_port_option.h"
#include "platform/rfc2217/network_serial_device.h"
#include "platform/rfc2217/telnet_codes.h"
#include "platform/rfc2217/telnet_encoder.h"
#include "platform/rfc2217/telnet_parser.h"
#include "tests/support/child_process.h"
#include "tests/support/radio_wake_up.h"
#include "tests/support/scratch_directory.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

/// Starts chprg-radio on a free loopback port; returns its port.
std::string start_radio(std::unique_ptr<ChildProcess>& radio, std::vector<std::string> options) {
  std::vector<std::string> argv = {testing::built_program("chprg-radio"), "--listen",
                                   "127.0.0.1:0"};
  argv.insert(argv.end(), options.begin(), options.end());
  radio = std::make_unique<ChildProcess>(argv);
  const auto address = testing::listening_address(*radio, 5s);
  return address ? *address : std::string();
}

/// The lines of one session's report, up to and with its fault list.
std::string read_report(ChildProcess& radio) {
  std::string report;
  while (auto line = radio.read_line(10s)) {
    report += *line + "\n";
    if (line->rfind("faults: ", 0) != 0) continue;
    const int listed = *line == "faults: none" ? 0 : std::stoi(line->substr(8));
    for (int i = 0; i < listed; ++i) {
      if (auto fault = radio.read_line(1s)) report += *fault + "\n";
    }
    break;
  }
  return report;
}

int connect_raw(const std::string& address) {
  const auto colon = address.rfind(':');
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
  ::inet_pton(AF_INET, address.substr(0, colon).c_str(), &a.sin_addr);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// True when the peer closes `fd` within `timeout`.
bool closed_by_peer(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return true;
  }
  return false;
}

TEST(ChprgRadio, ServesOneSessionReportsItAndExitsWithItsVerdict) {
  testing::ScratchDirectory scratch;
  std::unique_ptr<ChildProcess> radio;
  const std::string address =
      start_radio(radio, {"--once", "--min-gap-ms", "0", "--save", scratch.file("image.bin")});
  ASSERT_FALSE(address.empty());

  ImageBuffer image = create_image();
  put_channel(image, 1, 0xBE65, 0xBE5D);
  put_channel(image, 3, 0xBFFF, 0xBF1A);
  auto opened = open_network_serial_device("rfc2217://" + address, LineSettings{}, host_network());
  ASSERT_TRUE(opened.ok());
  SerialDevice& port = *opened.value;
  testing::expect_wake_up_drops_cts(port, 3ms, 1ms);
  for (const std::uint8_t b : image.bytes) {
    ASSERT_EQ(port.send_byte(b), no_host_error);
    std::this_thread::sleep_for(3ms);
  }
  port.close();

  const std::string report = read_report(*radio);
  EXPECT_EQ(radio->wait(5s), 0) << report;
  for (const char* line :
       {"bytes received: 512\n", "image bytes: 510 of 510\n",
        "  slot 1: 435.125 MHz  435.225 MHz  (0xBE65 0xBE5D)\n",
        "  slot 3: 430.000 MHz  432.863 MHz  (0xBFFF 0xBF1A)\n", "  slot 2: empty\n",
        "fixed bytes: right\n", "DTR at the end: off\n", "faults: none\n"}) {
    EXPECT_NE(report.find(line), std::string::npos) << "missing: " << line << "in:\n" << report;
  }
  const std::string saved = scratch.read("image.bin");
  EXPECT_EQ(saved, std::string(image.bytes.begin(), image.bytes.end()));
}

TEST(ChprgRadio, AFaultySessionEndsOnceWithStatusOne) {
  std::unique_ptr<ChildProcess> radio;
  const std::string address = start_radio(radio, {"--once", "--mode", "off"});
  ASSERT_FALSE(address.empty());
  auto opened = open_network_serial_device(address, LineSettings{}, host_network());
  ASSERT_TRUE(opened.ok());
  EXPECT_FALSE(opened.value->cts_asserted());
  opened.value->send_byte(0x55);  // sent to a radio that is off
  opened.value->close();
  const std::string report = read_report(*radio);
  EXPECT_EQ(radio->wait(5s), 1);
  EXPECT_NE(report.find("  - 1 bytes arrived while the radio was switched off\n"),
            std::string::npos)
      << report;
}

TEST(ChprgRadio, SurvivesHostileClientsAndServesTheNextOne) {
  std::unique_ptr<ChildProcess> radio;
  const std::string address = start_radio(radio, {"--idle-timeout", "1"});
  ASSERT_FALSE(address.empty());

  // 4 MB of junk: Telnet commands, an endless subnegotiation, data.
  {
    const int fd = connect_raw(address);
    ASSERT_GE(fd, 0);
    std::string junk = "\xff\xfa\x2c\x01";
    junk += std::string(1 << 20, '\x10');
    junk += "\xff\xf0\xff\xfb\x2c\xff\xfa\x2c";
    for (int i = 0; i < 4; ++i) ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
    ::close(fd);
    EXPECT_NE(read_report(*radio).find("session from"), std::string::npos);
  }
  // A client that connects and says nothing is let go after the idle time;
  // one that comes meanwhile finds the port busy and is closed at once.
  {
    const int quiet = connect_raw(address);
    ASSERT_GE(quiet, 0);
    std::this_thread::sleep_for(100ms);
    const int second = connect_raw(address);
    EXPECT_TRUE(closed_by_peer(second, 500ms));
    ::close(second);
    EXPECT_TRUE(closed_by_peer(quiet, 3s));
    ::close(quiet);
    const std::string report = read_report(*radio);
    EXPECT_NE(report.find("the client went silent"), std::string::npos) << report;
  }
  // Still there for a real client.
  auto opened = open_network_serial_device(address, LineSettings{}, host_network());
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(opened.value->cts_asserted());
  opened.value->close();
  read_report(*radio);
  EXPECT_FALSE(radio->wait(0ms).has_value()) << "the emulator ended";
}

/// The modem states a raw client reads, with the time each came.
class ModemStateReader : private TelnetEvents {
 public:
  using Clock = std::chrono::steady_clock;
  struct State {
    int value;
    Clock::time_point at;
  };

  explicit ModemStateReader(int fd) : fd_(fd) {}

  /// Reads until `count` states have come in all, or `timeout`.
  void read_until(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::uint8_t buffer[4096];
    while (Clock::now() < deadline) {
      if (states.size() >= count) return;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      parser_.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), *this);
    }
  }

  std::vector<State> states;

 private:
  void on_data(std::span<const std::uint8_t>) override {}
  void on_negotiation(std::uint8_t, std::uint8_t) override {}
  void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override {
    if (option == telnet::option::com_port_option && payload.size() == 2 &&
        payload[0] == com_port::server_code(com_port::command::notify_modemstate)) {
      states.push_back({payload[1], Clock::now()});
    }
  }

  int fd_;
  TelnetParser parser_;
};

void send_bytes(int fd, const std::vector<std::uint8_t>& wire) {
  ASSERT_EQ(::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wire.size()));
}

TEST(ChprgRadio, ReportsTheReleaseOfCtsAsLateAsAskedWithoutBeingAsked) {
  namespace cmd = com_port::command;
  const struct {
    const char* answers;
    int asked_meanwhile;  // what a question right after the wake-up gets
  } rows[] = {{"live", 0x00}, {"polled", 0x10}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answers);
    std::unique_ptr<ChildProcess> radio;
    const std::string address =
        start_radio(radio, {"--once", "--cts-delay", "300", "--cts-answers", row.answers});
    ASSERT_FALSE(address.empty());
    const int fd = connect_raw(address);
    ASSERT_GE(fd, 0);
    ModemStateReader reader(fd);

    std::vector<std::uint8_t> wire;
    append_negotiation(wire, telnet::will, telnet::option::com_port_option);
    send_bytes(fd, wire);
    reader.read_until(1, 2s);
    ASSERT_EQ(reader.states.size(), 1u);
    EXPECT_EQ(reader.states[0].value, 0x10);

    wire.clear();
    const auto wake_up = ModemStateReader::Clock::now();
    append_data(wire, std::vector<std::uint8_t>{0x55, 0x55});
    com_port::append_com_port_command(wire, cmd::notify_modemstate);
    send_bytes(fd, wire);
    reader.read_until(2, 2s);
    ASSERT_EQ(reader.states.size(), 2u);
    EXPECT_EQ(reader.states[1].value, row.asked_meanwhile);
    // Nothing more is sent: the report comes on the emulator's own time.
    reader.read_until(3, 3s);
    ASSERT_EQ(reader.states.size(), 3u);
    EXPECT_EQ(reader.states[2].value, 0x01);
    EXPECT_GE(reader.states[2].at - wake_up, 300ms);
    ::close(fd);
    read_report(*radio);
    EXPECT_EQ(radio->wait(5s), 1);  // a wake-up and no image: a faulty session
  }
}

TEST(ChprgRadio, RefusesBadArguments) {
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {"--mode", "sleepy"},
           {"--listen", "7217"},
           {"--drop-after", "0"},
           {"--min-gap-ms"},
           {"--cts-delay", "-1"},
           {"--cts-delay"},
           {"--cts-answers", "sometimes"},
           {"--frobnicate"},
       }) {
    std::vector<std::string> argv = {testing::built_program("chprg-radio")};
    argv.insert(argv.end(), options.begin(), options.end());
    ChildProcess radio(argv, {}, "/dev/null");
    EXPECT_EQ(radio.wait(5s), 2) << options[0];
  }
  for (const char* option : {"--help", "-h", "--version"}) {
    ChildProcess help({testing::built_program("chprg-radio"), option});
    EXPECT_EQ(help.wait(5s), 0) << option;
    EXPECT_EQ(help.rest_of_output().rfind(
                  std::string(option) == "--version" ? "chprg-radio " : "usage: chprg-radio", 0),
              0u)
        << option;
  }
}

}  // namespace
}  // namespace chprg

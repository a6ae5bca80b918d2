// The RFC 2217 client and the radio emulator against implementations this
// project did not write: pySerial (server and client) and ser2net.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "channels/image_buffer.h"
#include "platform/port_map.h"
#include "platform/rfc2217/network_serial_device.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/radio_wake_up.h"
#include "tests/support/scratch_directory.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using Bytes = std::vector<std::uint8_t>;

const std::string interop_dir = std::string(CHPRG_SOURCE_DIR) + "/tests/platform/posix/interop/";

std::string hex_of(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const auto b : bytes) text += {digits[b >> 4], digits[b & 15]};
  return text;
}

/// The address after "listening on " in the first line of `child`.
std::string listening_address(ChildProcess& child) {
  return testing::listening_address(child, 10s).value_or("");
}

Bytes every_byte_value() {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  return all;
}

TEST(Rfc2217Interop, OurClientDrivesAPySerialPortManager) {
  if (!testing::have_pyserial()) {
    GTEST_SKIP() << "pySerial is missing for /usr/bin/python3 (apt-get install python3-serial)";
  }
  ChildProcess server({"/usr/bin/python3", interop_dir + "pyserial_port_server.py"});
  const std::string address = listening_address(server);
  ASSERT_FALSE(address.empty());

  auto opened = open_network_serial_device("rfc2217://" + address, LineSettings{}, host_network());
  ASSERT_TRUE(opened.ok()) << static_cast<int>(opened.error);
  SerialDevice& port = *opened.value;
  testing::expect_wake_up_drops_cts(port, 43ms, 11ms);  // as the scripted radio does
  for (const auto b : every_byte_value()) ASSERT_EQ(port.send_byte(b), no_host_error);
  port.close();

  ASSERT_EQ(server.wait(10s), 0);
  EXPECT_EQ(server.read_line(1s), "settings 4800 8 N 1 False False");
  EXPECT_EQ(server.read_line(1s), "lines-at-first-byte True False");
  EXPECT_EQ(server.read_line(1s), "lines-at-end False False");
  EXPECT_EQ(server.read_line(1s), "data 5555" + hex_of(every_byte_value()));
}

TEST(Rfc2217Interop, PySerialsClientProgramsChprgRadio) {
  if (!testing::have_pyserial()) {
    GTEST_SKIP() << "pySerial is missing for /usr/bin/python3 (apt-get install python3-serial)";
  }
  testing::ScratchDirectory scratch;
  ImageBuffer image = create_image();
  put_channel(image, 1, 0xBE65, 0xBE5D);
  put_channel(image, 2, 0xBFFF, 0xBFFF);  // 0xFF bytes travel doubled
  scratch.write("image.bin", std::string(image.bytes.begin(), image.bytes.end()));

  ChildProcess radio({testing::built_program("chprg-radio"), "--listen", "127.0.0.1:0", "--once",
                      "--min-gap-ms", "0", "--save", scratch.file("received.bin")});
  const std::string address = listening_address(radio);
  ASSERT_FALSE(address.empty());
  ChildProcess client({"/usr/bin/python3", interop_dir + "pyserial_radio_client.py", address,
                       scratch.file("image.bin")},
                      {}, scratch.file("client.err"));
  EXPECT_EQ(client.wait(30s), 0) << scratch.read("client.err");
  EXPECT_EQ(client.read_line(1s), "done");

  EXPECT_EQ(radio.wait(10s), 0);
  const std::string report = radio.rest_of_output();
  for (const char* line :
       {"line settings at the first byte: 4800 baud, 8 data bits, parity none, 1 stop bit, "
        "flow control none\n",
        "control lines at the first byte: DTR on, RTS off; modem-state mask 0xFF\n",
        "bytes received: 512\n", "  slot 2: 430.000 MHz  430.000 MHz  (0xBFFF 0xBFFF)\n",
        "fixed bytes: right\n", "DTR at the end: off\n", "faults: none\n"}) {
    EXPECT_NE(report.find(line), std::string::npos) << "missing: " << line << "in:\n" << report;
  }
  EXPECT_EQ(scratch.read("received.bin"), scratch.read("image.bin"));
}

std::uint16_t free_loopback_port() {
  return testing::LoopbackSocket(false).port();
}

TEST(Rfc2217Interop, OurClientThroughSer2netToAPseudoTerminal) {
  const auto ser2net = testing::find_ser2net();
  if (!ser2net) GTEST_SKIP() << "ser2net is not installed (apt-get install ser2net)";
  testing::PseudoTerminal line;
  testing::ScratchDirectory scratch;
  // The only connection: the test's pseudo-terminal, on loopback. The
  // package's own configuration is never read.
  const std::string address = "127.0.0.1:" + std::to_string(free_loopback_port());
  scratch.write("ser2net.yaml",
                "%YAML 1.1\n---\nconnection: &radio\n"
                "    accepter: telnet(rfc2217),tcp," +
                    address.substr(0, address.find(':')) + "," +
                    address.substr(address.find(':') + 1) +
                    "\n    enable: on\n"
                    "    connector: serialdev," +
                    line.path() + ",9600n81,local\n");
  ChildProcess server(
      {*ser2net, "-n", "-u", "-c", scratch.file("ser2net.yaml"), "-P", scratch.file("ser2net.pid")},
      {}, scratch.file("ser2net.log"));

  HostResult<std::unique_ptr<SerialDevice>> opened;
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  do {
    opened = open_network_serial_device(address, LineSettings{}, host_network());
    if (!opened.ok()) std::this_thread::sleep_for(50ms);
  } while (!opened.ok() && std::chrono::steady_clock::now() < give_up);
  ASSERT_TRUE(opened.ok()) << static_cast<int>(opened.error) << "\n" << scratch.read("ser2net.log");
  SerialDevice& port = *opened.value;

  termios settings{};
  ASSERT_EQ(::tcgetattr(line.device_side(), &settings), 0);
  EXPECT_EQ(::cfgetospeed(&settings), B4800);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);

  EXPECT_FALSE(port.cts_asserted());  // a pseudo-terminal has no modem lines
  Bytes sent = {0x55, 0xFF, 0xFF, 0x0D, 0x0A, 0x1A, 0x00};
  const Bytes all = every_byte_value();
  sent.insert(sent.end(), all.begin(), all.end());
  for (const auto b : sent) ASSERT_EQ(port.send_byte(b), no_host_error);
  const std::string arrived = line.receive(sent.size(), 5s);
  EXPECT_EQ(hex_of(Bytes(arrived.begin(), arrived.end())), hex_of(sent));
  port.close();
  server.stop();
}

}  // namespace
}  // namespace chprg

#include "platform/posix/posix_serial_ports.h"

#include <fcntl.h>
#include <poll.h>
#if __has_include(<pty.h>)
#include <pty.h>
#else
#include <util.h>  // openpty() and forkpty() on macOS
#endif
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "errors/host_error_map.h"
#include "platform/port_map.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_directory.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using std::errc;

using testing::PseudoTerminal;

const LineSettings radio_line{};  // 4800 8N1, RTS negated

std::unique_ptr<SerialDevice> open_or_fail(const std::string& path,
                                           const SerialDeviceLimits& limits = {}) {
  auto opened = open_serial_device(path, radio_line, limits);
  EXPECT_TRUE(opened.ok()) << std::make_error_code(opened.error).message();
  return std::move(opened.value);
}

TEST(PosixSerialDevice, SetsARawLineAt4800WithoutFlowControl) {
  PseudoTerminal pty;
  auto device = open_or_fail(pty.path());
  ASSERT_TRUE(device);
  termios line{};
  ASSERT_EQ(::tcgetattr(pty.device_side(), &line), 0);
  EXPECT_EQ(::cfgetospeed(&line), B4800);
  EXPECT_EQ(::cfgetispeed(&line), B4800);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(line.c_cflag & (CLOCAL | HUPCL | CREAD), static_cast<tcflag_t>(CLOCAL | HUPCL | CREAD));
  EXPECT_EQ(line.c_oflag & OPOST, 0u);  // no byte added or changed on the way out
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY), 0u);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  // A pseudo-terminal has no modem lines: DTR and RTS were refused quietly,
  // and CTS reads negated.
  EXPECT_FALSE(device->cts_asserted());
}

TEST(PosixSerialDevice, EveryValueArrivesUnchangedOneByOne) {
  PseudoTerminal pty;
  auto device = open_or_fail(pty.path());
  ASSERT_TRUE(device);
  for (int v = 0; v < 256; ++v) {
    ASSERT_EQ(device->send_byte(static_cast<std::uint8_t>(v)), no_host_error) << v;
    ASSERT_EQ(pty.receive(1), std::string(1, static_cast<char>(v))) << "value " << v;
  }
  EXPECT_EQ(pty.receive(1, 50ms), "");  // 0x0D brought no 0x0A, nothing else came
}

TEST(PosixSerialDevice, NoLineEndIsInsertedIntoALongRun) {
  PseudoTerminal pty;
  auto device = open_or_fail(pty.path());
  ASSERT_TRUE(device);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(device->send_byte('A'), no_host_error);
  EXPECT_EQ(pty.receive(513, 300ms), std::string(512, 'A'));
}

TEST(PosixSerialDevice, InputWaitingAtTheOpenIsDiscardedAndLaterInputChangesNothing) {
  PseudoTerminal pty;
  pty.answer("stale bytes from the radio");
  ::usleep(20'000);
  auto device = open_or_fail(pty.path());
  ASSERT_TRUE(device);
  int waiting = -1;
  ASSERT_EQ(::ioctl(pty.device_side(), FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0);

  // A radio that talks back, a lot, an XOFF among it: sending goes on.
  pty.answer("\x13" + std::string(3000, 'U'));
  for (int v : {0x55, 0x00, 0xFF}) {
    ASSERT_EQ(device->send_byte(static_cast<std::uint8_t>(v)), no_host_error);
  }
  EXPECT_EQ(pty.receive(4, 300ms), "\x55\x00\xFF"s);
}

TEST(PosixSerialDevice, APortHeldByAnotherProgramIsRefusedUntilReleased) {
  PseudoTerminal pty;
  auto first = open_or_fail(pty.path());
  ASSERT_TRUE(first);
  const auto second = open_serial_device(pty.path(), radio_line);
  EXPECT_EQ(second.error, errc::operation_would_block);
  EXPECT_EQ(run_time_error_for(HostOperation::open_port, second.error), 70);
  first->close();
  EXPECT_TRUE(open_serial_device(pty.path(), radio_line).ok());
}

TEST(PosixSerialDevice, WhatIsNoTerminalIsNoPort) {
  char file_name[] = "/tmp/chprg-not-a-port-XXXXXX";
  const int file = ::mkstemp(file_name);
  ASSERT_GE(file, 0);
  ::close(file);
  const struct {
    std::string path;
    errc error;
  } rows[] = {
      {"/nonexistent/chprg-port", errc::no_such_file_or_directory},
      {"/dev/null", errc::inappropriate_io_control_operation},
      {file_name, errc::inappropriate_io_control_operation},
      {"", errc::no_such_device},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const auto opened = open_serial_device(row.path, radio_line);
    EXPECT_EQ(opened.error, row.error);
    EXPECT_EQ(run_time_error_for(HostOperation::open_port, opened.error), 68);
  }
  ::unlink(file_name);
}

TEST(PosixSerialDevice, APortTheUserMayNotOpenIsPermissionDenied) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
  PseudoTerminal pty;
  ASSERT_EQ(::chown(pty.path().c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(pty.path().c_str(), 0600), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    const auto opened = open_serial_device(pty.path(), radio_line);
    ::_exit(run_time_error_for(HostOperation::open_port, opened.error));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 70);
}

TEST(PosixSerialDevice, ATransmitterThatTakesNothingTimesOutAndStillCloses) {
  PseudoTerminal pty;
  SerialDeviceLimits limits;
  limits.send_wait = 150ms;
  limits.drain_wait = 150ms;
  auto device = open_or_fail(pty.path(), limits);
  ASSERT_TRUE(device);
  ASSERT_EQ(::tcflow(pty.device_side(), TCOOFF), 0);  // output suspended for good

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(device->send_byte(0x55), errc::timed_out);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 5s);

  const auto closing = std::chrono::steady_clock::now();
  device->close();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 5s);
  ::tcflow(pty.device_side(), TCOON);
}

TEST(PosixSerialDevice, ADeviceThatGoesAwayFailsTheNextSend) {
  PseudoTerminal pty;
  auto device = open_or_fail(pty.path());
  ASSERT_TRUE(device);
  ASSERT_EQ(device->send_byte(0x55), no_host_error);
  pty.hang_up();
  const HostError error = device->send_byte(0x55);
  EXPECT_NE(error, no_host_error);
  EXPECT_EQ(run_time_error_for(HostOperation::send_to_port, error), 57);
  device->close();
  device->close();  // a second close does nothing
}

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PosixSerialPorts, TheEnvironmentNamesTheDevicesAndAnEmptyVariableIsRefused) {
  // Only names are looked at here; nothing is opened.
  ScopedEnvironment com1("CHPRG_COM1", "/dev/ttyUSB7");
  ScopedEnvironment com2("CHPRG_COM2", nullptr);
  EXPECT_EQ(map_port("COM1").device, "/dev/ttyUSB7");
  EXPECT_EQ(map_port("COM2").device, "/dev/ttyS1");
  EXPECT_EQ(map_port("com1").device, "");
  ScopedEnvironment empty("CHPRG_COM2", "");
  PosixSerialPorts ports;
  const PortDescription described = ports.describe("COM2");
  EXPECT_TRUE(described.variable_empty);
  EXPECT_EQ(described.device, "");
  const auto opened = ports.open("COM2", LineSettings{});
  EXPECT_EQ(opened.error, std::errc::no_such_device);
  EXPECT_EQ(run_time_error_for(HostOperation::open_port, opened.error), 68);
  EXPECT_EQ(ports.open_for_reading("COM2").error, std::errc::no_such_device);
}

TEST(PosixSerialPorts, OpensTheMappedDeviceForSendingAndForReading) {
  PseudoTerminal pty;
  ScopedEnvironment com1("CHPRG_COM1", "/nonexistent/chprg-test-COM1");
  ScopedEnvironment com2("CHPRG_COM2", pty.path().c_str());
  PosixSerialPorts ports;

  EXPECT_EQ(ports.open("COM1", radio_line).error, errc::no_such_file_or_directory);
  EXPECT_EQ(ports.open("COM3", radio_line).error, errc::no_such_device);
  {
    auto device = ports.open("COM2", radio_line);
    ASSERT_TRUE(device.ok());
    ASSERT_EQ(device.value->send_byte(0x0D), no_host_error);
    EXPECT_EQ(pty.receive(2, 100ms), "\r");
  }

  // Read as a file: the bytes arrive as sent, and nothing is echoed back.
  auto file = ports.open_for_reading("COM2");
  ASSERT_TRUE(file.ok()) << std::make_error_code(file.error).message();
  const std::string data = "435.125 435.225\r\n\x1A";
  pty.answer(data);
  std::string got;
  std::uint8_t buffer[64];
  while (got.size() < data.size()) {
    const auto n = file.value->read(buffer);
    ASSERT_TRUE(n.ok());
    ASSERT_GT(n.value, 0u);
    got.append(reinterpret_cast<const char*>(buffer), n.value);
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(pty.receive(1, 50ms), "");
  EXPECT_TRUE(file.value->is_character_device());
  EXPECT_EQ(ports.open_for_reading("COM1").error, errc::no_such_file_or_directory);
}

TEST(PosixSerialPorts, TheSystemConsoleIsRefusedBeforeAnyOpenAlsoThroughALink) {
  PseudoTerminal console;
  const testing::ScratchDirectory scratch;
  const std::string link = scratch.file("serial0");
  ASSERT_EQ(::symlink(console.path().c_str(), link.c_str()), 0);
  PosixSerialPorts ports([&] { return std::vector<std::string>{"/dev/console", console.path()}; });
  termios before{};
  ASSERT_EQ(::tcgetattr(console.device_side(), &before), 0);
  for (const std::string& path : {console.path(), link}) {
    SCOPED_TRACE(path);
    ScopedEnvironment com1("CHPRG_COM1", path.c_str());
    EXPECT_TRUE(ports.describe("COM1").system_console);
    const auto opened = ports.open("COM1", LineSettings{});
    EXPECT_EQ(opened.error, errc::permission_denied);
    EXPECT_EQ(run_time_error_for(HostOperation::open_port, opened.error), 70);
    EXPECT_EQ(ports.open_for_reading("COM1").error, errc::permission_denied);
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(console.device_side(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);  // never made raw: never opened
  EXPECT_EQ(after.c_cflag, before.c_cflag);

  PseudoTerminal radio;
  ScopedEnvironment com1("CHPRG_COM1", radio.path().c_str());
  EXPECT_FALSE(ports.describe("COM1").system_console);
  EXPECT_TRUE(ports.open("COM1", LineSettings{}).ok());
}

}  // namespace
}  // namespace chprg

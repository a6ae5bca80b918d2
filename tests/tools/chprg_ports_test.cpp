// chprg-ports as a user runs it: the listing of made-up system trees, and
// the watch of a port's lines on the radio emulator and a pseudo-terminal.
#include <grp.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/json_value.h"
#include "tests/support/ports_for_tests.h"
#include "tests/support/program_runner.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_directory.h"
#include "tools/ports/posix_port_listing.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::JsonValue;
using testing::parse_json;
using testing::ProgramInvocation;

constexpr gid_t uucp_gid = 10;
constexpr gid_t dialout_gid = 20;
constexpr char ftdi_by_id[] = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

/// A system tree of a made-up host under a scratch directory.
class MadeUpTree {
 public:
  const std::string& root() const { return scratch_.path(); }

  void file(const std::string& path, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(root() + path).parent_path());
    std::ofstream(root() + path, std::ios::binary) << content;
  }
  void link(const std::string& path, const std::string& target) const {
    std::filesystem::create_directories(std::filesystem::path(root() + path).parent_path());
    std::filesystem::create_symlink(target, root() + path);
  }
  void directory(const std::string& path) const {
    std::filesystem::create_directories(root() + path);
  }
  /// A device node, as a plain file with the node's mode and owners.
  void node(const std::string& path, mode_t mode, gid_t group) const {
    file(path, "");
    ::chown((root() + path).c_str(), 0, group);
    ::chmod((root() + path).c_str(), mode);
  }
  /// "MAJ:MIN:INODE" of a file as /proc/locks names it.
  std::string lock_place(const std::string& path) const {
    struct stat found {};
    ::stat((root() + path).c_str(), &found);
    char text[64];
    std::snprintf(text, sizeof text, "%02x:%02x:%lu", ::major(found.st_dev), ::minor(found.st_dev),
                  static_cast<unsigned long>(found.st_ino));
    return text;
  }

 private:
  testing::ScratchDirectory scratch_;
};

/// A USB serial adapter at USB port `usb_port` with its tty `name`,
/// in sysfs as a usb-serial driver lays it out.
void add_usb_serial(const MadeUpTree& tree, const std::string& name, const std::string& usb_port,
                    const std::string& vendor, const std::string& product_id,
                    const std::string& manufacturer, const std::string& product,
                    const std::string& serial, const std::string& driver) {
  const std::string device = "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + usb_port;
  tree.file(device + "/idVendor", vendor + "\n");
  tree.file(device + "/idProduct", product_id + "\n");
  tree.file(device + "/manufacturer", manufacturer + "\n");
  tree.file(device + "/product", product + "\n");
  if (!serial.empty()) tree.file(device + "/serial", serial + "\n");
  const std::string port = device + "/" + usb_port + ":1.0/" + name;
  tree.directory("/sys/bus/usb-serial/drivers/" + driver);
  tree.link(port + "/driver", "../../../../../../../bus/usb-serial/drivers/" + driver);
  tree.link(port + "/tty/" + name + "/device", "../../../" + name);
  tree.link("/sys/class/tty/" + name, "../../devices/pci0000:00/0000:00:14.0/usb1/" + usb_port +
                                          "/" + usb_port + ":1.0/" + name + "/tty/" + name);
}

/// A built-in UART as kernels with the serial core's port devices show it:
/// tty -> port device (driver "port") -> the firmware's device.
void add_builtin_uart(const MadeUpTree& tree, const std::string& name, const std::string& pnp,
                      const std::string& type) {
  const std::string hardware = "/sys/devices/pnp0/" + pnp;
  const std::string port = hardware + "/" + pnp + ":0/" + pnp + ":0.0";
  tree.directory("/sys/bus/pnp/drivers/serial");
  tree.directory("/sys/bus/serial-base/drivers/port");
  tree.link(hardware + "/driver", "../../../bus/pnp/drivers/serial");
  tree.link(hardware + "/subsystem", "../../../bus/pnp");
  tree.directory("/sys/bus/serial-base/drivers/ctrl");
  tree.link(hardware + "/" + pnp + ":0/driver", "../../../../bus/serial-base/drivers/ctrl");
  tree.link(hardware + "/" + pnp + ":0/subsystem", "../../../../bus/serial-base");
  tree.link(port + "/driver", "../../../../../bus/serial-base/drivers/port");
  tree.link(port + "/subsystem", "../../../../../bus/serial-base");
  tree.file(port + "/tty/" + name + "/type", type + "\n");
  tree.link(port + "/tty/" + name + "/device", "../../../" + pnp + ":0.0");
  tree.link("/sys/class/tty/" + name,
            "../../devices/pnp0/" + pnp + "/" + pnp + ":0/" + pnp + ":0.0/tty/" + name);
}

/// The made-up host: an FTDI adapter with a by-id name that only group
/// dialout may open and a stale lock file; an Arduino (cdc_acm) everyone
/// may open, locked by minicom; a CH340 adapter of the kind brltty takes;
/// ttyS0, a 16550A that group uucp may open (the user was added to it
/// after the login) and that ModemManager has open; ttyS1 with no UART
/// (type 0), ttyS4 on the 8250 placeholder, a virtual console; brltty
/// running.
void make_host(const MadeUpTree& tree) {
  add_usb_serial(tree, "ttyUSB0", "1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI",
                 "ftdi_sio");
  tree.node("/dev/ttyUSB0", 0660, dialout_gid);
  tree.link(ftdi_by_id, "../../ttyUSB0");
  tree.file("/run/lock/LCK..ttyUSB0", "      7777\n");

  add_usb_serial(tree, "ttyUSB1", "1-3", "1a86", "7523", "Qin\"Heng\\ \xff", "USB Serial", "",
                 "ch341-uart");
  tree.node("/dev/ttyUSB1", 0660, dialout_gid);

  // cdc_acm binds the interface itself: the tty's device is the interface.
  const std::string acm = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4";
  tree.file(acm + "/idVendor", "2341\n");
  tree.file(acm + "/idProduct", "0043\n");
  tree.file(acm + "/manufacturer", "Arduino (www.arduino.cc)\n");
  tree.file(acm + "/product", "Arduino Uno\n");
  tree.link(acm + "/1-4:1.0/driver", "/sys/bus/usb/drivers/cdc_acm");  // absolute in the tree
  tree.link(acm + "/1-4:1.0/tty/ttyACM0/device", "../../../1-4:1.0");
  tree.link("/sys/class/tty/ttyACM0",
            "../../devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/tty/ttyACM0");
  tree.node("/dev/ttyACM0", 0666, dialout_gid);
  tree.file("/proc/4242/comm", "minicom\n");
  tree.file("/proc/locks", "1: FLOCK  ADVISORY  WRITE 4242 " + tree.lock_place("/dev/ttyACM0") +
                               " 0 EOF\n1: -> FLOCK  ADVISORY  WRITE 999 " +
                               tree.lock_place("/dev/ttyS0") + " 0 EOF\n");

  add_builtin_uart(tree, "ttyS0", "00:01", "4");
  tree.node("/dev/ttyS0", 0660, uucp_gid);
  tree.file("/proc/812/comm", "ModemManager\n");
  tree.link("/proc/812/fd/7", "/dev/ttyS0");
  tree.link("/proc/812/fd/0", "/dev/null");

  add_builtin_uart(tree, "ttyS1", "00:02", "0");
  tree.node("/dev/ttyS1", 0660, dialout_gid);
  const std::string placeholder = "/sys/devices/platform/serial8250/serial8250:0/serial8250:0.4";
  tree.file(placeholder + "/tty/ttyS4/type", "4\n");
  tree.link(placeholder + "/tty/ttyS4/device", "../../../serial8250:0.4");
  tree.link("/sys/class/tty/ttyS4", "../.." + placeholder.substr(4) + "/tty/ttyS4");
  tree.node("/dev/ttyS4", 0660, dialout_gid);
  tree.directory("/sys/devices/virtual/tty/tty0");
  tree.link("/sys/class/tty/tty0", "../../devices/virtual/tty/tty0");

  tree.file("/proc/512/comm", "brltty\n");
  tree.file("/etc/group", "root:x:0:\nuucp:x:10:nobody\ndialout:x:20:\n");
  tree.file("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\nnobody:x:65534:65534::/:/bin/false\n");
}

// chprg-ports with `arguments`.
ProgramInvocation ports_run(std::vector<std::string> arguments) {
  ProgramInvocation run;
  run.program = "chprg-ports";
  run.arguments = std::move(arguments);
  return run;
}

/// chprg-ports on the made-up host as the unprivileged user nobody, COM1
/// mapped to the FTDI adapter's by-id name.
testing::ProgramOutcome list_host(const MadeUpTree& tree, std::vector<std::string> options) {
  ProgramInvocation run = ports_run(std::move(options));
  run.arguments.insert(run.arguments.end(), {"--root", tree.root()});
  run.environment = testing::absent_ports();
  run.environment["CHPRG_COM1"] = ftdi_by_id;
  run.unprivileged = true;
  return testing::run_program_piped(run);
}

/// list_host()'s --json listing; a run that fails fails the test.
JsonValue json_listing(const MadeUpTree& tree) {
  const auto outcome = list_host(tree, {"--json"});
  EXPECT_EQ(outcome.exit_status, 0) << outcome.output;
  return parse_json(outcome.output);
}

const JsonValue& port_named(const JsonValue& listing, const std::string& device) {
  for (const JsonValue& port : listing["ports"].array) {
    if (port["device"].string == device) return port;
  }
  throw std::out_of_range("not listed: " + device);
}

TEST(ChprgPorts, JsonListsTheHostsSerialPortsWithWhatTheUserNeedsToKnow) {
  MadeUpTree tree;
  make_host(tree);
  const JsonValue listing = json_listing(tree);

  // In natural order; no UART without hardware, none on the placeholder, no
  // virtual console.
  std::vector<std::string> devices;
  for (const JsonValue& port : listing["ports"].array) devices.push_back(port["device"].string);
  EXPECT_EQ(devices, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0",
                                               "/dev/ttyUSB1"}));

  const JsonValue& ftdi = port_named(listing, "/dev/ttyUSB0");
  EXPECT_EQ(ftdi["stable_names"][0].string, ftdi_by_id);
  EXPECT_EQ(ftdi["driver"].string, "ftdi_sio");
  EXPECT_EQ(ftdi["kind"].string, "usb");
  EXPECT_EQ(ftdi["usb"]["vendor_id"].string + ":" + ftdi["usb"]["product_id"].string, "0403:6001");
  EXPECT_EQ(ftdi["usb"]["manufacturer"].string, "FTDI");
  EXPECT_EQ(ftdi["usb"]["product"].string, "FT232R USB UART");
  EXPECT_EQ(ftdi["usb"]["serial_number"].string, "A50285BI");
  EXPECT_EQ(ftdi["chip"].string, "FT232R");
  EXPECT_TRUE(ftdi["chip_note"].is_null());
  EXPECT_FALSE(ftdi["console"].boolean);
  EXPECT_FALSE(ftdi["access"]["may_open"].boolean);
  EXPECT_EQ(ftdi["access"]["join_group"].string, "dialout");
  EXPECT_NE(ftdi["access"]["advice"].string.find("sudo usermod -aG dialout $USER"),
            std::string::npos);
  EXPECT_EQ(ftdi["node"]["group"].string, "dialout");
  ASSERT_EQ(ftdi["holders"].array.size(), 1u);
  EXPECT_EQ(ftdi["holders"][0]["how"].string, "lock-file");
  EXPECT_EQ(ftdi["holders"][0]["pid"].number, 7777);
  EXPECT_TRUE(ftdi["holders"][0]["stale"].boolean);
  EXPECT_EQ(ftdi["com"][0].string, "COM1");

  const JsonValue& arduino = port_named(listing, "/dev/ttyACM0");
  EXPECT_EQ(arduino["driver"].string, "cdc_acm");
  EXPECT_EQ(arduino["usb"]["product"].string, "Arduino Uno");
  EXPECT_EQ(arduino["usb"]["serial_number"].string, "");
  EXPECT_TRUE(arduino["chip"].is_null());  // its own USB numbers, no adapter chip
  EXPECT_TRUE(arduino["access"]["may_open"].boolean);
  EXPECT_TRUE(arduino["access"]["join_group"].is_null());
  ASSERT_EQ(arduino["holders"].array.size(), 1u);  // the waiter's line holds nothing
  EXPECT_EQ(arduino["holders"][0]["how"].string, "flock");
  EXPECT_EQ(arduino["holders"][0]["pid"].number, 4242);
  EXPECT_EQ(arduino["holders"][0]["command"].string, "minicom");

  const JsonValue& uart = port_named(listing, "/dev/ttyS0");
  EXPECT_EQ(uart["kind"].string, "uart");
  EXPECT_EQ(uart["description"].string, "16550A UART");
  EXPECT_EQ(uart["driver"].string, "serial");
  EXPECT_TRUE(uart["usb"].is_null());
  EXPECT_TRUE(uart["chip"].is_null());
  EXPECT_FALSE(uart["access"]["may_open"].boolean);
  EXPECT_EQ(uart["access"]["join_group"].string, "uucp");
  EXPECT_TRUE(uart["access"]["joined_but_not_active"].boolean);
  ASSERT_EQ(uart["holders"].array.size(), 1u);
  EXPECT_EQ(uart["holders"][0]["how"].string, "open");
  EXPECT_EQ(uart["holders"][0]["command"].string, "ModemManager");

  EXPECT_EQ(listing["com"]["COM1"]["device"].string, ftdi_by_id);
  EXPECT_TRUE(listing["com"]["COM1"]["from_variable"].boolean);
  EXPECT_TRUE(listing["com"]["COM1"]["listed"].boolean);
  EXPECT_FALSE(listing["com"]["COM2"]["exists"].boolean);

  // A name as odd as a device may give: a quote, a backslash, a byte that is no UTF-8.
  const JsonValue& ch340 = port_named(listing, "/dev/ttyUSB1");
  EXPECT_EQ(ch340["usb"]["manufacturer"].string, "Qin\"Heng\\ \xEF\xBF\xBD");
  EXPECT_EQ(ch340["chip"].string, "CH340");

  EXPECT_TRUE(listing["brltty"]["running"].boolean);
  EXPECT_EQ(listing["brltty"]["pids"][0].number, 512);
  ASSERT_EQ(listing["warnings"].array.size(), 1u);
  EXPECT_NE(listing["warnings"][0].string.find("/dev/ttyUSB1 is such an adapter (CH340)"),
            std::string::npos)
      << listing["warnings"][0].string;
}

TEST(ChprgPorts, TextSaysTheSameForAPerson) {
  MadeUpTree tree;
  make_host(tree);
  const auto outcome = list_host(tree, {});
  ASSERT_EQ(outcome.exit_status, 0);
  const std::string& text = outcome.output;
  for (const std::string& line : std::vector<std::string>{
           "/dev/ttyUSB0  FT232R USB UART (usb 0403:6001, chip FT232R, FTDI, serial A50285BI), "
           "driver ftdi_sio  [COM1]\n",
           "/dev/ttyUSB1  USB Serial (usb 1a86:7523, chip CH340, Qin\"Heng\\ \\xFF), driver "
           "ch341-uart\n",
           std::string("    stable name  ") + ftdi_by_id + "\n",
           "    access       no: only group dialout may open it (-rw-rw---- root dialout): sudo "
           "usermod -aG dialout $USER, then log out and in again\n",
           "    access       no: you are in group uucp since your login began (-rw-rw---- root "
           "uucp): log out and in again, or run newgrp uucp\n",
           "    held by      locked by minicom (pid 4242): the programs cannot open it until that "
           "ends\n",
           "    held by      open in ModemManager (pid 812) without a lock: it may read the "
           "radio's bytes and change the lines\n",
           "/dev/ttyS0  16550A UART, driver serial\n",
           std::string("COM1  ") + ftdi_by_id + " (CHPRG_COM1)\n",
           "\nwarning: brltty is running (pid 512): ",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "in:\n" << text;
  }
  for (const char* absent : {"ttyS1", "ttyS4", "tty0"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
}

/// A host whose system console is its first UART: ttyS0, which everyone
/// may open, and a PL2303 adapter on ttyUSB0.
void make_console_host(const MadeUpTree& tree) {
  add_builtin_uart(tree, "ttyS0", "00:01", "4");
  tree.node("/dev/ttyS0", 0666, dialout_gid);
  tree.file("/sys/class/tty/console/active", "tty0 ttyS0\n");
  add_usb_serial(tree, "ttyUSB0", "1-2", "067b", "2303", "Prolific Technology Inc.",
                 "USB-Serial Controller", "", "pl2303");
  tree.node("/dev/ttyUSB0", 0660, dialout_gid);
  tree.file("/etc/group", "root:x:0:\ndialout:x:20:\n");
}

TEST(ChprgPorts, TheActiveSystemConsoleIsMarkedAndNotForTheRadio) {
  MadeUpTree tree;
  make_console_host(tree);
  const JsonValue listing = json_listing(tree);
  const JsonValue& console = port_named(listing, "/dev/ttyS0");
  EXPECT_TRUE(console["console"].boolean);
  // Its node would let anyone open it; the console is still no radio port.
  EXPECT_EQ(console["node"]["mode"].string, "-rw-rw-rw-");
  EXPECT_FALSE(console["access"]["may_open"].boolean);
  EXPECT_TRUE(console["access"]["join_group"].is_null());
  EXPECT_NE(console["access"]["advice"].string.find("it is the system console"), std::string::npos)
      << console["access"]["advice"].string;
  EXPECT_NE(console["access"]["advice"].string.find("console=ttyS0"), std::string::npos);

  const JsonValue& adapter = port_named(listing, "/dev/ttyUSB0");
  EXPECT_FALSE(adapter["console"].boolean);
  EXPECT_EQ(adapter["chip"].string, "PL2303");
  EXPECT_NE(adapter["chip_note"].string.find("counterfeit"), std::string::npos);
  EXPECT_NE(adapter["chip_note"].string.find("3.3.2.102"), std::string::npos);

  const auto text = list_host(tree, {});
  ASSERT_EQ(text.exit_status, 0);
  for (const std::string& line : std::vector<std::string>{
           "/dev/ttyS0  16550A UART, driver serial  [system console]\n",
           "    access       no: it is the system console (",
           "/dev/ttyUSB0  USB-Serial Controller (usb 067b:2303, chip PL2303, Prolific Technology "
           "Inc.), driver pl2303\n",
           "    note         Prolific's Windows drivers since version 3.4",
       }) {
    EXPECT_NE(text.output.find(line), std::string::npos) << "missing: " << line << "in:\n"
                                                         << text.output;
  }
  EXPECT_EQ(text.output.find("tty0"), std::string::npos) << text.output;
}

TEST(ChprgPorts, BytesOfTheSystemReachTheTerminalEscapedAndTheReportWhole) {
  MadeUpTree tree;
  make_console_host(tree);
  // A product string that would retitle the terminal, with a NUL inside;
  // a process that names itself to clear the screen.
  const char raw_product[] = "USB\x1B]0;owned\x07 Serial\0hidden";
  const std::string product(raw_product, sizeof raw_product - 1);
  add_usb_serial(tree, "ttyUSB1", "1-3", "1a86", "7523",
                 "W\xC2\x9B"
                 "CH",
                 product, "", "ch341");
  tree.node("/dev/ttyUSB1", 0660, dialout_gid);
  tree.file("/proc/77/comm", "\x1B[2Jevil\n");
  tree.link("/proc/77/fd/3", "/dev/ttyUSB1");

  const auto text = list_host(tree, {});
  ASSERT_EQ(text.exit_status, 0);
  EXPECT_NE(text.output.find("/dev/ttyUSB1  USB\\x1B]0;owned\\x07 Serial\\x00hidden (usb "
                             "1a86:7523, chip CH340, W\\xC2\\x9BCH), driver ch341\n"),
            std::string::npos)
      << text.output;
  EXPECT_NE(text.output.find("    held by      open in \\x1B[2Jevil (pid 77) without a lock"),
            std::string::npos)
      << text.output;
  EXPECT_EQ(text.output.find_first_of(std::string("\x1B\x07\x9B\0", 4)), std::string::npos);
  // Nothing after the NUL is lost: the mappings come last.
  EXPECT_NE(text.output.find("\nCOM2  "), std::string::npos) << text.output;

  const JsonValue listing = json_listing(tree);
  const JsonValue& adapter = port_named(listing, "/dev/ttyUSB1");
  EXPECT_EQ(adapter["usb"]["product"].string, product);
  EXPECT_EQ(adapter["holders"][0]["command"].string, "\x1B[2Jevil");
}

TEST(ChprgPorts, AnEmptyTreeHasNoPorts) {
  MadeUpTree tree;
  tree.directory("/sys/class/tty");
  ProgramInvocation run = ports_run({"--root", tree.root()});
  const auto outcome = testing::run_program_piped(run);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output,
            "No serial ports found.\n\n"
            "COM1  /nonexistent/chprg-test-COM1 (CHPRG_COM1): no such device here\n"
            "COM2  /nonexistent/chprg-test-COM2 (CHPRG_COM2): no such device here\n");
}

TEST(ChprgPorts, TheListingOpensNoDeviceNodeOfTheTree) {
  MadeUpTree tree;
  make_host(tree);
  const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  ASSERT_GE(::inotify_add_watch(watcher, (tree.root() + "/dev").c_str(), IN_OPEN), 0);
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--json"}}) {
    EXPECT_EQ(list_host(tree, options).exit_status, 0);
  }
  alignas(inotify_event) char events[4096];
  const ssize_t got = ::read(watcher, events, sizeof events);
  for (ssize_t at = 0; at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    // The directory itself is read; nothing in it may be opened.
    EXPECT_EQ(event->len, 0u) << "opened: " << event->name;
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  ::close(watcher);
}

TEST(ChprgPorts, HelpAndVersionGoToStandardOutput) {
  for (const char* option : {"--help", "-h", "--version"}) {
    ProgramInvocation run = ports_run({option});
    const auto outcome = testing::run_program_piped(run);
    EXPECT_EQ(outcome.exit_status, 0) << option;
    EXPECT_EQ(outcome.output.rfind(
                  std::string(option) == "--version" ? "chprg-ports " : "usage: chprg-ports", 0),
              0u)
        << outcome.output;
  }
}

TEST(ChprgPorts, WrongArgumentsAreRefused) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--bogus"},
        {"--root"},
        {"--root", "/nonexistent/tree"},
        {"--watch"},
        {"--seconds", "2"},
        {"--watch", "/nonexistent/tty", "--seconds", "x"},
        {"--watch", "/nonexistent/tty", "--root", "/"}}) {
    ProgramInvocation run = ports_run(arguments);
    const auto outcome = testing::run_program_piped(run);
    EXPECT_EQ(outcome.exit_status, 2) << arguments.front();
    EXPECT_EQ(outcome.output, "");
  }
}

/// A host with `adapters` FTDI adapters, each with its by-id name, and ten
/// open descriptors for each adapter in processes of ten descriptors.
void make_crowded_host(const MadeUpTree& tree, int adapters) {
  for (int i = 0; i < adapters; ++i) {
    const std::string name = "ttyUSB" + std::to_string(i);
    add_usb_serial(tree, name, "1-" + std::to_string(i + 1), "0403", "6001", "FTDI", "FT232R",
                   "S" + std::to_string(i), "ftdi_sio");
    tree.node("/dev/" + name, 0660, dialout_gid);
    tree.link("/dev/serial/by-id/usb-FTDI_FT232R_S" + std::to_string(i) + "-if00-port0",
              "../../" + name);
    const std::string process = "/proc/" + std::to_string(1000 + i);
    tree.file(process + "/comm", "worker\n");
    for (int descriptor = 0; descriptor < 10; ++descriptor) {
      tree.link(process + "/fd/" + std::to_string(descriptor),
                descriptor == 3 ? "/dev/" + name : "/dev/null");
    }
  }
}

TEST(ChprgPortsListing, ItsWorkGrowsInProportionToAdaptersAndDescriptors) {
  const UserIdentity nobody{65534, "nobody", {65534}};
  const auto lookups_for = [&](int adapters) {
    MadeUpTree made_up;
    make_crowded_host(made_up, adapters);
    const SystemTree tree(made_up.root());
    const PortListing listing = make_port_listing(tree, nobody);
    EXPECT_EQ(listing.ports.size(), static_cast<std::size_t>(adapters));
    EXPECT_EQ(listing.ports.back().stable_names.size(), 1u);
    EXPECT_EQ(listing.ports.back().holders.size(), 1u);
    return static_cast<double>(tree.lookups());
  };
  const double small = lookups_for(100);
  const double large = lookups_for(300);
  // Three times the adapters and descriptors: three times the look-ups when
  // each is indexed once, nine times when each port walks them all.
  EXPECT_LT(large / small, 3.5) << small << " look-ups for 100 adapters, " << large << " for 300";
}

// --- the watch ---------------------------------------------------------

std::string start_radio(std::unique_ptr<ChildProcess>& radio, std::vector<std::string> options) {
  std::vector<std::string> argv = {testing::built_program("chprg-radio"), "--listen", "127.0.0.1:0",
                                   "--once"};
  argv.insert(argv.end(), options.begin(), options.end());
  radio = std::make_unique<ChildProcess>(argv);
  const auto address = testing::listening_address(*radio, 5s);
  return address ? "rfc2217://" + *address : std::string();
}

std::vector<JsonValue> json_lines(const std::string& output) {
  std::vector<JsonValue> events;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    events.push_back(parse_json(output.substr(at, end - at)));
    at = end == std::string::npos ? output.size() : end + 1;
  }
  return events;
}

TEST(ChprgPortsWatch, ShowsEveryChangeOfCtsFromTheEmulatorAndSendsNothing) {
  std::unique_ptr<ChildProcess> radio;
  const std::string url = start_radio(radio, {"--cts-switch", "300"});
  ASSERT_FALSE(url.empty());
  ProgramInvocation run = ports_run({"--watch", url, "--seconds", "1.45", "--json"});
  const auto outcome = testing::run_program_piped(run);
  ASSERT_EQ(outcome.exit_status, 0) << outcome.output;

  const std::vector<JsonValue> events = json_lines(outcome.output);
  ASSERT_GE(events.size(), 3u) << outcome.output;
  EXPECT_EQ(events.front()["event"].string, "open");
  EXPECT_EQ(events.front()["settings"].string, "4800 baud 8N1");
  EXPECT_FALSE(events.front()["rts"].boolean);
  EXPECT_EQ(events.back()["event"].string, "end");
  EXPECT_EQ(events.back()["reason"].string, "the time limit");
  std::vector<bool> cts;
  std::vector<double> at;
  for (const JsonValue& event : events) {
    if (event["event"].string != "line" || event["line"].string != "CTS") continue;
    cts.push_back(event["asserted"].boolean);
    at.push_back(event["elapsed_s"].number);
  }
  // Asserted at the start, then turned over every 300 ms: four turns in 1.45 s,
  // and a fifth where a loaded machine ends the watch a little late; none lost.
  ASSERT_GE(cts.size(), 5u) << outcome.output;
  ASSERT_LE(cts.size(), 6u) << outcome.output;
  for (std::size_t i = 0; i < cts.size(); ++i) EXPECT_EQ(cts[i], i % 2 == 0) << outcome.output;
  for (std::size_t i = 2; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], 0.3, 0.1);

  std::string report;
  while (auto line = radio->read_line(5s)) report += *line + "\n";
  EXPECT_NE(report.find("bytes received: 0\n"), std::string::npos) << report;
  EXPECT_NE(report.find("DTR at the end: off\n"), std::string::npos) << report;
}

TEST(ChprgPortsWatch, ComOneThroughItsVariableShowsTheLinesWithTheirMeaning) {
  std::unique_ptr<ChildProcess> radio;
  const std::string url = start_radio(radio, {"--mode", "off"});
  ASSERT_FALSE(url.empty());
  ProgramInvocation run = ports_run({"--watch", "com1", "--seconds", "0.3"});
  run.environment = testing::absent_ports();
  run.environment["CHPRG_COM1"] = url;
  const auto outcome = testing::run_program_piped(run);
  EXPECT_EQ(outcome.exit_status, 0);
  const std::string& text = outcome.output;
  for (const std::string& part : std::vector<std::string>{
           "Watching com1 (" + url + "): 4800 baud 8N1, DTR on, RTS off; nothing is sent.",
           std::string("  CTS not asserted: the radio is not in input mode, or it is not on this "
                       "port, or the cable or adapter does not carry CTS.\n"),
           std::string("  DSR not asserted: "), std::string("  DCD not asserted: "),
           std::string("  RI not asserted: "),
           std::string("  Stopped by the time limit; DTR dropped and the port closed.\n")}) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "in:\n" << text;
  }
  EXPECT_EQ(text.find("CTS asserted"), std::string::npos) << text;
}

TEST(ChprgPortsWatch, ANetworkedPortThatGoesAwayEndsTheWatchWithStatusOne) {
  std::unique_ptr<ChildProcess> radio;
  const std::string url = start_radio(radio, {});
  ASSERT_FALSE(url.empty());
  ChildProcess watch({testing::built_program("chprg-ports"), "--watch", url, "--seconds", "20"},
                     testing::absent_ports());
  std::optional<std::string> line;
  while ((line = watch.read_line(5s)) && line->find("CTS asserted") == std::string::npos) {
  }
  ASSERT_TRUE(line.has_value());
  radio->stop();
  EXPECT_EQ(watch.wait(5s), 1);
  const std::string rest = watch.rest_of_output();
  EXPECT_NE(rest.find("  the port was lost: "), std::string::npos) << rest;
  EXPECT_NE(rest.find("  The port is closed.\n"), std::string::npos) << rest;
}

TEST(ChprgPortsWatch, APseudoTerminalHasNoModemLinesToShow) {
  testing::PseudoTerminal terminal;
  ProgramInvocation run = ports_run({"--watch", "COM2", "--seconds", "10"});
  run.environment = terminal.as("COM2");
  const auto started = std::chrono::steady_clock::now();
  const auto outcome = testing::run_program_piped(run);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);  // nothing to wait for
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_NE(outcome.output.find(terminal.path() + " has no modem lines"), std::string::npos)
      << outcome.output;
  EXPECT_EQ(outcome.output.find("asserted:"), std::string::npos) << outcome.output;
  EXPECT_EQ(terminal.received(), "");
}

TEST(ChprgPortsWatch, ANetworkedPortShowsEachNotificationAsItArrivesWithItsTime) {
  // CTS turned over every millisecond: the server tells each change, and
  // each is shown, none sampled away.
  std::unique_ptr<ChildProcess> radio;
  const std::string url = start_radio(radio, {"--mode", "deaf", "--cts-switch", "1"});
  ASSERT_FALSE(url.empty());
  ProgramInvocation run = ports_run({"--watch", url, "--seconds", "1", "--json"});
  const auto outcome = testing::run_program_piped(run);
  ASSERT_EQ(outcome.exit_status, 0) << outcome.output;
  int changes = 0;
  double previous = 0;
  bool in_order = true;
  for (const JsonValue& event : json_lines(outcome.output)) {
    if (event["event"].string != "line" || event["line"].string != "CTS") continue;
    ++changes;
    in_order = in_order && event["elapsed_s"].number >= previous;
    previous = event["elapsed_s"].number;
  }
  std::printf("[ figure ] %d changes of CTS shown in 1 s at 1 kHz\n", changes);
  EXPECT_GT(changes, 800);  // about 1000; the old sampling showed some 10
  EXPECT_TRUE(in_order);
}

TEST(ChprgPortsWatch, APortThatWillNotOpenEndsWithStatusOne) {
  ProgramInvocation run;
  run.program = "chprg-ports";
  run.arguments = {"--watch", "COM1"};  // the runner maps it to a path that exists nowhere
  const auto outcome = testing::run_program_piped(run);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.output, "");
}

TEST(ChprgPortsWatch, AKeyOrASignalOnATerminalEndsTheWatchAndDropsDtr) {
  struct Row {
    const char* what;
    const char* typed;  // nothing: the signal is sent
    int signal_number;
    const char* said;
  };
  for (const Row& row : {Row{"a key", "q", 0, "Stopped by a key"},
                         Row{"Ctrl-C typed", "\x03", 0, "Stopped by Ctrl-C"},
                         Row{"SIGTERM", nullptr, SIGTERM, "Stopped by a signal"}}) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<ChildProcess> radio;
    const std::string url = start_radio(radio, {});
    ASSERT_FALSE(url.empty());
    ProgramInvocation run = ports_run({"--watch", url});
    const auto outcome = testing::run_program_on_terminal(run, [&](testing::Terminal& terminal) {
      ASSERT_TRUE(terminal.wait_for("Press a key or Ctrl-C to stop.", 5s));
      ASSERT_TRUE(terminal.wait_for("CTS asserted", 5s));
      EXPECT_EQ(terminal.mode().c_lflag & ECHO, 0u);  // the key is taken, not shown
      if (row.typed != nullptr) {
        terminal.type(row.typed);
      } else {
        terminal.signal(row.signal_number);
      }
      EXPECT_TRUE(terminal.wait_for(row.said, 5s));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.output;
    std::string report;
    while (auto line = radio->read_line(5s)) report += *line + "\n";
    EXPECT_NE(report.find("DTR at the end: off\n"), std::string::npos) << report;
    EXPECT_NE(report.find("bytes received: 0\n"), std::string::npos) << report;
  }
}

TEST(ChprgPortsWatch, APortThatWillNotOpenSaysWhyAndWhatToDo) {
  // Standard error is shown on the terminal, with standard output.
  const auto watch_on_terminal = [](const std::string& device, bool unprivileged) {
    ProgramInvocation run = ports_run({"--watch", device});
    run.unprivileged = unprivileged;
    return testing::run_program_on_terminal(run, [](testing::Terminal&) {});
  };
  {
    SCOPED_TRACE("locked by another program");
    testing::PseudoTerminal terminal;
    ASSERT_EQ(::flock(terminal.device_side(), LOCK_EX | LOCK_NB), 0);
    const auto outcome = watch_on_terminal(terminal.path(), false);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.output.find("chprg-ports: cannot open " + terminal.path() +
                                  ": another program holds its lock"),
              std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("(pid " + std::to_string(::getpid()) +
                                  "): the programs cannot open it until that ends"),
              std::string::npos)
        << outcome.output;
  }
  {
    SCOPED_TRACE("held by a process whose name would clear the screen");
    char own_name[16] = {};
    ASSERT_EQ(::prctl(PR_GET_NAME, own_name), 0);
    ASSERT_EQ(::prctl(PR_SET_NAME, "\x1B[2Jholder"), 0);
    testing::PseudoTerminal terminal;
    ASSERT_EQ(::flock(terminal.device_side(), LOCK_EX | LOCK_NB), 0);
    const auto outcome = watch_on_terminal(terminal.path(), false);
    ::prctl(PR_SET_NAME, own_name);
    EXPECT_NE(outcome.output.find("locked by \\x1B[2Jholder (pid " + std::to_string(::getpid())),
              std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.output.find('\x1B'), std::string::npos) << outcome.output;
  }
  {
    SCOPED_TRACE("a group the user is not in");
    const group* dialout = ::getgrnam("dialout");
    if (dialout == nullptr) GTEST_SKIP() << "no group dialout on this host";
    testing::ScratchDirectory scratch;
    scratch.write("ttyUSB7", "");
    ::chown(scratch.file("ttyUSB7").c_str(), 0, dialout->gr_gid);
    ::chmod(scratch.file("ttyUSB7").c_str(), 0660);
    const auto outcome = watch_on_terminal(scratch.file("ttyUSB7"), true);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.output.find("Permission denied"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("chprg-ports: only group dialout may open it (-rw-rw---- root "
                                  "dialout): sudo usermod -aG dialout $USER"),
              std::string::npos)
        << outcome.output;
  }
}

}  // namespace
}  // namespace chprg

#include "link/serial_link.h"

#include <gtest/gtest.h>

#include "errors/run_time_error.h"
#include "link/status_port.h"
#include "tests/support/manual_clock.h"
#include "tests/support/run_time_error_assertions.h"
#include "tests/support/scripted_serial_port.h"

namespace chprg {
namespace {

using std::errc;
using testing::cts_by_read;
using testing::ManualClock;
using testing::run_time_error_of;
using testing::ScriptedLine;
using testing::ScriptedSerialPorts;

TEST(LinkSettings, TheFixedTextIsTheRadiosLine) {
  const auto settings = interpret_link_settings(link_settings_text);
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->line.baud, 4800);
  EXPECT_EQ(settings->line.parity, 'N');
  EXPECT_EQ(settings->line.data_bits, 8);
  EXPECT_EQ(settings->line.stop_bits, 1);
  EXPECT_FALSE(settings->line.rts_asserted);
  EXPECT_EQ(settings->carrier_detect_ms, 0);
  EXPECT_EQ(settings->clear_to_send_ms, 0);
  EXPECT_EQ(settings->data_set_ready_ms, 0);
  EXPECT_EQ(settings->open_ms, 100);
}

TEST(LinkSettings, OtherTextsAreTakenOnlyWhenTheLinkCanHonourThem) {
  const struct {
    const char* text;
    bool accepted;
    int baud = 0;
    char parity = 0;
    int data_bits = 0;
    int stop_bits = 0;
    bool rts_asserted = false;
  } rows[] = {
      {":9600,E,7,2,CD0,CS0,DS0", true, 9600, 'E', 7, 2, true},  // without RS, RTS is on
      {":,,8,,CS0,DS0,RS", true, 300, 'E', 8, 1, false},         // empty fields keep defaults
      {":1200,O,5,1,DS0,CS0,OP0", true, 1200, 'O', 5, 1, true},  // options in any order
      {":4800,N,8,1", false},                                    // CS and DS then wait a second
      {":4800,N,8,1,CS1000,DS0", false},                         // a CTS handshake
      {":4800,N,8,1,CS0,DS0,CD5", false},                        // a wait for carrier
      {"4800,N,8,1,CS0,DS0", false},                             // no colon
      {":4801,N,8,1,CS0,DS0", false},                            // no such speed
      {":4800,S,8,1,CS0,DS0", false},                            // space parity
      {":4800,N,9,1,CS0,DS0", false},                            // nine data bits
      {":4800,N,8,3,CS0,DS0", false},                            // three stop bits
      {":4800,N,8,1,CS0,DS0,LF", false},                         // line ends added
      {":4800,N,8,1,CS0,DS0,OP", false},                         // an option without its number
      {":4800,N,8,1,CS0,DS0,OP70000", false},                    // beyond 16 bits
      {":4800,N,8,1,CS0,DS0,rs", false},                         // options are upper case
      {":48OO,N,8,1,CS0,DS0", false},                            // letters in a number
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto settings = interpret_link_settings(row.text);
    ASSERT_EQ(settings.has_value(), row.accepted);
    if (!settings) continue;
    EXPECT_EQ(settings->line.baud, row.baud);
    EXPECT_EQ(settings->line.parity, row.parity);
    EXPECT_EQ(settings->line.data_bits, row.data_bits);
    EXPECT_EQ(settings->line.stop_bits, row.stop_bits);
    EXPECT_EQ(settings->line.rts_asserted, row.rts_asserted);
  }
}

class SerialLinkTest : public ::testing::Test {
 protected:
  SerialLinkTest() {
    ports.lines["COM1"] = &com1;
    ports.lines["COM2"] = &com2;
  }

  ManualClock clock;
  ScriptedLine com1{clock};
  ScriptedLine com2{clock};
  ScriptedSerialPorts ports;
};

TEST_F(SerialLinkTest, OpensTheNamedPortWithTheFixedSettings) {
  SerialLink link = open_link("COM2", ports);
  EXPECT_TRUE(link.is_open());
  EXPECT_EQ(link.port_name(), "COM2");
  EXPECT_EQ(link.status_port(), com2_status_port);
  EXPECT_EQ(com1.opens, 0);
  ASSERT_TRUE(com2.settings.has_value());
  EXPECT_EQ(com2.settings->baud, 4800);
  EXPECT_EQ(com2.settings->parity, 'N');
  EXPECT_EQ(com2.settings->data_bits, 8);
  EXPECT_EQ(com2.settings->stop_bits, 1);
  EXPECT_FALSE(com2.settings->rts_asserted);
  EXPECT_EQ(com2.cts_reads, 0);  // the open looks at no status line
  EXPECT_TRUE(com2.sent.empty());
}

TEST_F(SerialLinkTest, FailedOpensEndTheRunWithTheirNumbers) {
  const struct {
    errc error;
    int number;
    const char* why;
  } rows[] = {
      {errc::no_such_file_or_directory, 68, "no device of that name"},
      {errc::no_such_device_or_address, 68, "no UART behind the device"},
      {errc::no_such_device, 68, "no such device"},
      {errc::io_error, 68, "the device fails at the open"},
      {errc::inappropriate_io_control_operation, 68, "not a terminal"},
      {errc::invalid_argument, 68, "the driver does not take the settings"},
      {errc::permission_denied, 70, "the user may not open it"},
      {errc::operation_not_permitted, 70, "the user may not open it"},
      {errc::operation_would_block, 70, "another program holds the lock"},
      {errc::device_or_resource_busy, 70, "another program holds it exclusively"},
      {errc::not_enough_memory, 7, "no memory for the buffers"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    com1.open_failure = row.error;
    EXPECT_EQ(run_time_error_of([&] { open_link("COM1", ports); }), row.number);
  }
  EXPECT_EQ(run_time_error_of([&] { open_link("COM3", ports); }), 68);
}

TEST_F(SerialLinkTest, FailedSendsEndTheRunWithTheirNumbers) {
  const struct {
    errc error;
    int number;
    const char* why;
  } rows[] = {
      {errc::io_error, 57, "adapter pulled out"},
      {errc::no_such_device_or_address, 57, "adapter pulled out"},
      {errc::no_such_device, 57, "adapter pulled out"},
      {errc::broken_pipe, 57, "connection lost"},
      {errc::timed_out, 24, "the transmitter takes nothing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    SerialLink link = open_link("COM1", ports);
    send_byte(link, 0x41);
    com1.fail_from_byte = com1.sent.size();
    com1.write_failure = row.error;
    EXPECT_EQ(run_time_error_of([&] { send_byte(link, 0x42); }), row.number);
    com1.fail_from_byte.reset();
  }
  SerialLink closed;
  EXPECT_EQ(run_time_error_of([&] { send_byte(closed, 0x41); }), 52);
}

TEST_F(SerialLinkTest, SendsEveryValueUnchangedWhateverCts) {
  com1.cts = testing::cts_always(false);
  SerialLink link = open_link("COM1", ports);
  std::string all;
  for (int v = 0; v < 256; ++v) {
    send_byte(link, static_cast<std::uint8_t>(v));
    all.push_back(static_cast<char>(v));
  }
  EXPECT_EQ(com1.sent_bytes(), all);
  EXPECT_EQ(com1.cts_reads, 0);  // sending never looks at CTS
}

TEST_F(SerialLinkTest, ReadCtsShowsTheLevelOfEachReadOnTheLinksOwnPort) {
  com1.cts = cts_by_read({true, false, true});
  SerialLink link = open_link("COM1", ports);
  EXPECT_EQ(read_cts(link, com1_status_port), 16);
  EXPECT_EQ(read_cts(link, com1_status_port), 0);
  EXPECT_EQ(read_cts(link, com1_status_port), 16);
  EXPECT_EQ(read_cts(link, com2_status_port), 0);  // COM2's register: no open link there
  EXPECT_EQ(read_cts(link, 0x3F8), 0);
  EXPECT_EQ(com1.cts_reads, 3);
  EXPECT_TRUE(link.is_open());

  close_link(link);
  EXPECT_EQ(read_cts(link, com1_status_port), 0);
  EXPECT_EQ(com1.cts_reads, 3);
}

TEST_F(SerialLinkTest, CloseIsSafeTwiceAndOnALinkNeverOpened) {
  SerialLink never;
  close_link(never);
  close_link(never);
  EXPECT_FALSE(never.is_open());

  SerialLink link = open_link("COM1", ports);
  close_link(link);
  close_link(link);
  EXPECT_FALSE(link.is_open());
  EXPECT_EQ(com1.closes, 1);

  { SerialLink dropped = open_link("COM2", ports); }
  EXPECT_EQ(com2.closes, 1);  // an open link that goes away is closed
}

}  // namespace
}  // namespace chprg

// The observed ports change nothing of what the device does: every call
// reaches the host's device, its answer comes back unchanged, and the run's
// record notes the uses.
#include "run/observed_serial_ports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/manual_clock.h"

namespace chprg {
namespace {

using ::testing::Return;

class MockDevice : public SerialDevice {
 public:
  MOCK_METHOD(HostError, send_byte, (std::uint8_t value), (override));
  MOCK_METHOD(bool, cts_asserted, (), (override));
  MOCK_METHOD(bool, cts_asserted_awaiting_release, (std::chrono::milliseconds bound), (override));
  MOCK_METHOD(HostError, link_failure, (), (const, override));
  MOCK_METHOD(HostResult<ModemLines>, modem_lines, (), (override));
  MOCK_METHOD(void, close, (), (override));
};

// Hands out one device, made beforehand so that the test can script it.
class OnePort : public SerialPorts {
 public:
  explicit OnePort(std::unique_ptr<MockDevice> device) : device_(std::move(device)) {}
  HostResult<std::unique_ptr<SerialDevice>> open(std::string_view, const LineSettings&) override {
    return {std::move(device_)};
  }
  HostResult<std::unique_ptr<File>> open_for_reading(std::string_view) override {
    return {nullptr, std::errc::no_such_device};
  }

 private:
  std::unique_ptr<MockDevice> device_;
};

TEST(ObservedSerialPorts, EveryCallReachesTheDeviceAndItsAnswerComesBack) {
  auto owned = std::make_unique<MockDevice>();
  MockDevice& device = *owned;
  EXPECT_CALL(device, send_byte(0x55)).WillOnce(Return(HostError(std::errc::io_error)));
  EXPECT_CALL(device, cts_asserted()).WillOnce(Return(true));
  EXPECT_CALL(device, cts_asserted_awaiting_release(std::chrono::milliseconds(40)))
      .WillOnce(Return(false));
  EXPECT_CALL(device, link_failure()).WillOnce(Return(HostError(std::errc::connection_reset)));
  EXPECT_CALL(device, modem_lines())
      .WillOnce(Return(HostResult<ModemLines>{{true, false, true, false}, no_host_error}));
  EXPECT_CALL(device, close()).Times(1);

  testing::ManualClock clock;
  LinkRecord record(clock);
  record.start(clock.now, false);
  OnePort host(std::move(owned));
  ObservedSerialPorts ports(host, record);
  auto opened = ports.open("COM1", LineSettings{});
  ASSERT_TRUE(opened.ok());
  SerialDevice& observed = *opened.value;

  EXPECT_EQ(observed.send_byte(0x55), HostError(std::errc::io_error));
  EXPECT_TRUE(observed.cts_asserted());
  EXPECT_FALSE(observed.cts_asserted_awaiting_release(std::chrono::milliseconds(40)));
  EXPECT_EQ(observed.link_failure(), HostError(std::errc::connection_reset));
  const HostResult<ModemLines> lines = observed.modem_lines();
  EXPECT_TRUE(lines.ok());
  EXPECT_TRUE(lines.value.cts);
  EXPECT_FALSE(lines.value.dsr);
  EXPECT_TRUE(lines.value.dcd);
  observed.close();
  observed.close();  // passed on once

  EXPECT_EQ(record.bytes_sent(), 1);
  EXPECT_EQ(record.cts_samples(), 2);
}

}  // namespace
}  // namespace chprg

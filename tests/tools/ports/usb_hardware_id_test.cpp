#include "tools/ports/usb_hardware_id.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace chprg {
namespace {

struct HardwareIdCase {
  const char* id;
  const char* vendor;  // nullptr: no USB identity
  const char* product;
};

TEST(UsbHardwareId, VendorAndProductComeFromTheIdsFieldsInAnyCaseAndOrder) {
  const HardwareIdCase cases[] = {
      {R"(USB\VID_0403&PID_6001&REV_0600)", "0403", "6001"},
      {R"(usb\vid_1a86&pid_7523)", "1a86", "7523"},
      {R"(FTDIBUS\VID_0403+PID_6015+DN03ABCDA\0000)", "0403", "6015"},
      {R"(USB\VID_10C4&PID_EA60&MI_00)", "10c4", "ea60"},
      {R"(USB\PID_6001&VID_0403)", "0403", "6001"},
      // Not USB, or not both fields of four hex digits.
      {R"(ACPI\PNP0501)", nullptr, nullptr},
      {R"(BTHENUM\{00001101-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002)", nullptr, nullptr},
      {R"(USB\VID_0403)", nullptr, nullptr},
      {R"(USB\VID_04G3&PID_6001)", nullptr, nullptr},
      {R"(USB\VID_04031&PID_6001)", nullptr, nullptr},
      {R"(USB\XVID_0403&PID_6001)", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const HardwareIdCase& c : cases) {
    SCOPED_TRACE(c.id);
    const std::optional<UsbIdentity> usb = usb_identity_from_hardware_id(c.id);
    if (c.vendor == nullptr) {
      EXPECT_FALSE(usb.has_value());
      continue;
    }
    ASSERT_TRUE(usb.has_value());
    EXPECT_EQ(usb->vendor_id, c.vendor);
    EXPECT_EQ(usb->product_id, c.product);
  }
}

}  // namespace
}  // namespace chprg

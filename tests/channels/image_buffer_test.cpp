/*
 * Checks the byte image that holds eight channel records: its fixed bytes, where each record
 * lands, and the frame check on bytes outside the slots. The tests start from a fresh image,
 * change it through put_channel or by writing a byte directly, then inspect raw bytes or read a
 * slot back.
 */
#include "channels/image_buffer.h"

#include <gtest/gtest.h>

namespace chprg {
namespace {

TEST(ImageBuffer, StartsWithItsFixedBytesAndZeroesElsewhere) {
  const ImageBuffer image = create_image();
  for (std::size_t i = 0; i < image_size; ++i) {
    SCOPED_TRACE(i);
    std::uint8_t expected = 0;
    if (i == 0 || i == 2) expected = 0xBC;
    if (i == 1 || i == 3) expected = 0xFC;
    if (i == 4) expected = 0xC0;
    if (i == 125) expected = 0xFF;
    EXPECT_EQ(image.bytes[i], expected);
  }
  EXPECT_TRUE(image_frame_is_intact(image));
}

TEST(ImageBuffer, EachChannelLandsAtItsSlotHighByteFirst) {
  // Slots by value: the distances 60, 64, 60, 62, 60, 60, 60 are not a rule.
  const std::size_t starts[] = {20, 80, 144, 204, 266, 326, 386, 446};
  for (int channel = 1; channel <= 8; ++channel) {
    SCOPED_TRACE(channel);
    ImageBuffer image = create_image();
    const ImageBuffer before = image;
    put_channel(image, channel, 0xBE65, 0xBE5D);
    const std::size_t s = starts[channel - 1];
    // Two 0x3F bytes follow the two codes and complete the six-byte record.
    const std::uint8_t record[] = {0xBE, 0x65, 0xBE, 0x5D, 0x3F, 0x3F};
    for (std::size_t i = 0; i < image_size; ++i) {
      // For channel 2 this covers indexes 80 to 85; other bytes must still equal the copy taken
      // before the write, so a spill into a neighbour shows up.
      const bool inside = i >= s && i < s + 6;
      EXPECT_EQ(image.bytes[i], inside ? record[i - s] : before.bytes[i]) << "index " << i;
    }
    const auto back = read_channel(image, channel);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->first_code, 0xBE65);
    EXPECT_EQ(back->second_code, 0xBE5D);
    EXPECT_TRUE(image_frame_is_intact(image));
  }
}

TEST(ImageBuffer, LowBytesThatLookLikeControlCharactersStayAsTheyAre) {
  ImageBuffer image = create_image();
  // The low bytes land at 20 + 1 and 20 + 3, and channel 2's first one at 80 + 1.
  put_channel(image, 1, 0xBF1A, 0xBF0D);
  put_channel(image, 2, 0xBF0A, 0xBCDF);
  EXPECT_EQ(image.bytes[21], 0x1A);
  EXPECT_EQ(image.bytes[23], 0x0D);
  EXPECT_EQ(image.bytes[81], 0x0A);
  EXPECT_EQ(image.bytes[82], 0xBC);
  EXPECT_EQ(image.bytes[83], 0xDF);
}

TEST(ImageBuffer, AnUnstoredSlotReadsAsEmptyAndAStrayByteBreaksTheFrame) {
  ImageBuffer image = create_image();
  EXPECT_FALSE(read_channel(image, 8).has_value());
  image.bytes[26] = 1;  // between slot 1 and slot 2
  EXPECT_FALSE(image_frame_is_intact(image));
  image = create_image();
  // Zero is normal in most of the image, but index 125 must keep its 0xFF.
  image.bytes[125] = 0;
  EXPECT_FALSE(image_frame_is_intact(image));
}

}  // namespace
}  // namespace chprg

#include "tools/image/image_decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace chprg {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// An image as the programs write it for a file with three channels.
ImageBuffer written_image() {
  ImageBuffer image = create_image();
  put_channel(image, 1, 0xBE65, 0xBE5D);  // 435.125 and 435.225 MHz
  put_channel(image, 2, 0xBFFF, 0xBCDF);  // the ends of the band
  put_channel(image, 3, 0xBF1A, 0xBE0D);  // low bytes 0x1A and 0x0D stay as they are
  return image;
}

Bytes bytes_of(const ImageBuffer& image) {
  return Bytes(image.bytes.begin(), image.bytes.end());
}

TEST(ImageDecoder, ReadsBackTheTableOfAnImageAsWritten) {
  const DecodedImage decoded = decode_image(bytes_of(written_image()));
  EXPECT_TRUE(decoded.complete());
  EXPECT_TRUE(decoded.frame_intact());
  EXPECT_TRUE(decoded.as_written());
  EXPECT_TRUE(decoded.differences.empty());

  const struct {
    SlotState state;
    std::size_t offset;
    FrequencyCode first, second;
    double first_khz, second_khz;
  } expected[channel_count] = {
      {SlotState::stored, 20, 0xBE65, 0xBE5D, 435125, 435225},
      {SlotState::stored, 80, 0xBFFF, 0xBCDF, 430000, 440000},
      {SlotState::stored, 144, 0xBF1A, 0xBE0D, 432862.5, 436225},
      {SlotState::empty, 204, 0, 0, 0, 0},
      {SlotState::empty, 266, 0, 0, 0, 0},
      {SlotState::empty, 326, 0, 0, 0, 0},
      {SlotState::empty, 386, 0, 0, 0, 0},
      {SlotState::empty, 446, 0, 0, 0, 0},
  };
  for (int i = 0; i < channel_count; ++i) {
    SCOPED_TRACE(i + 1);
    const DecodedSlot& slot = decoded.slots[static_cast<std::size_t>(i)];
    EXPECT_EQ(slot.channel, i + 1);
    EXPECT_EQ(slot.offset, expected[i].offset);
    EXPECT_EQ(slot.state, expected[i].state);
    if (slot.state != SlotState::stored) continue;
    EXPECT_EQ(slot.first_code, expected[i].first);
    EXPECT_EQ(slot.second_code, expected[i].second);
    EXPECT_DOUBLE_EQ(slot.first_khz(), expected[i].first_khz);
    EXPECT_DOUBLE_EQ(slot.second_khz(), expected[i].second_khz);
    EXPECT_TRUE(slot.codes_in_band());
    EXPECT_TRUE(slot.trailer_right());
  }

  // A file without channels and one with all eight are as written too.
  EXPECT_TRUE(decode_image(bytes_of(create_image())).as_written());
  ImageBuffer full = create_image();
  for (int c = 1; c <= channel_count; ++c) put_channel(full, c, 0xBCDF, 0xBFFF);
  EXPECT_TRUE(decode_image(bytes_of(full)).as_written());
}

TEST(ImageDecoder, NamesEveryDamagedByteByItsOffset) {
  using Kind = DifferenceKind;
  const struct {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::vector<ImageDifference> differences;
    bool frame_intact;
    bool codes_in_band;  // of every stored slot
  } rows[] = {
      {"a fixed byte cleared",
       [](Bytes& b) { b[4] = 0; },
       {{4, Kind::fixed_byte, 0xC0, 0x00}},
       false,
       true},
      {"the lone fixed byte at 125 changed",
       [](Bytes& b) { b[125] = 0xFE; },
       {{125, Kind::fixed_byte, 0xFF, 0xFE}},
       false,
       true},
      {"padding set between slots and at the end",
       [](Bytes& b) {
         b[509] = 0x01;
         b[26] = 0x3F;  // right after slot 1: a record one byte too long
       },
       {{26, Kind::padding, 0x00, 0x3F}, {509, Kind::padding, 0x00, 0x01}},
       false,
       true},
      {"a trailer wrong",
       [](Bytes& b) { b[85] = 0x3E; },
       {{85, Kind::trailer, 0x3F, 0x3E}},
       true,
       true},
      {"a code out of band: a value, not a fixed byte",
       [](Bytes& b) { b[20] = 0xC0; },
       {},
       true,
       false},
      {"an empty slot with trailers only: stored, codes 0",
       [](Bytes& b) {
         b[208] = 0x3F;
         b[209] = 0x3F;
       },
       {},
       true,
       false},
      {"an empty slot with one byte set: stored, both trailers missing",
       [](Bytes& b) { b[446] = 0xBE; },
       {{450, Kind::trailer, 0x3F, 0x00}, {451, Kind::trailer, 0x3F, 0x00}},
       true,
       false},
      {"several at once, listed by offset",
       [](Bytes& b) {
         b[300] = 0xAA;
         b[0] = 0xBD;
         b[84] = 0;
       },
       {{0, Kind::fixed_byte, 0xBC, 0xBD},
        {84, Kind::trailer, 0x3F, 0x00},
        {300, Kind::padding, 0x00, 0xAA}},
       false,
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes bytes = bytes_of(written_image());
    row.damage(bytes);
    const DecodedImage decoded = decode_image(bytes);
    ASSERT_EQ(decoded.differences.size(), row.differences.size());
    for (std::size_t i = 0; i < row.differences.size(); ++i) {
      EXPECT_EQ(decoded.differences[i].offset, row.differences[i].offset);
      EXPECT_EQ(decoded.differences[i].kind, row.differences[i].kind);
      EXPECT_EQ(decoded.differences[i].expected, row.differences[i].expected);
      EXPECT_EQ(decoded.differences[i].found, row.differences[i].found);
    }
    EXPECT_EQ(decoded.frame_intact(), row.frame_intact);
    bool in_band = true;
    for (const DecodedSlot& slot : decoded.slots) {
      if (slot.state == SlotState::stored && !slot.codes_in_band()) in_band = false;
    }
    EXPECT_EQ(in_band, row.codes_in_band);
    EXPECT_TRUE(decoded.complete());
    EXPECT_FALSE(decoded.as_written());
  }
}

TEST(ImageDecoder, DecodesWhatIsGivenOfAShortOrLongImage) {
  const Bytes image = bytes_of(written_image());
  const struct {
    const char* what;
    std::size_t size;
    int slots_received;
    std::size_t extra;
  } rows[] = {
      {"nothing", 0, 0, 0},
      {"the fixed bytes only", 5, 0, 0},
      {"slot 1 less its last byte", 25, 0, 0},
      {"up to the end of slot 1", 26, 1, 0},
      {"cut off in slot 5", 270, 4, 0},
      {"up to the end of slot 8", 452, 8, 0},
      {"two bytes too many", 512, 8, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes bytes = image;
    bytes.resize(row.size, 0xEE);  // what is added beyond 510 is never looked at
    const DecodedImage decoded = decode_image(bytes);
    EXPECT_EQ(decoded.bytes_given, std::min(row.size, image_size));
    EXPECT_EQ(decoded.extra_bytes, row.extra);
    EXPECT_EQ(decoded.complete(), row.size == image_size);
    EXPECT_FALSE(decoded.as_written());
    // Bytes not given are not differences.
    EXPECT_TRUE(decoded.differences.empty());
    for (int c = 0; c < channel_count; ++c) {
      EXPECT_EQ(decoded.slots[static_cast<std::size_t>(c)].state == SlotState::not_received,
                c >= row.slots_received)
          << "slot " << c + 1;
    }
  }
}

TEST(ImageDecoder, DescribesADifferenceForAPerson) {
  EXPECT_EQ(describe_difference({4, DifferenceKind::fixed_byte, 0xC0, 0x00}),
            "offset 4 (0x004): 0x00, the programs write 0xC0 (fixed byte)");
  EXPECT_EQ(describe_difference({509, DifferenceKind::padding, 0x00, 0xFF}),
            "offset 509 (0x1FD): 0xFF, the programs write 0x00 (padding)");
  EXPECT_EQ(describe_difference({85, DifferenceKind::trailer, 0x3F, 0x3E}),
            "offset 85 (0x055): 0x3E, the programs write 0x3F (record trailer)");
}

}  // namespace
}  // namespace chprg

// The radio's channel memory exactly as it is sent: 510 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "channels/frequency_code_type.h"

namespace chprg {

inline constexpr std::size_t image_size = 510;
inline constexpr int channel_count = 8;
inline constexpr std::size_t channel_record_size = 6;

/// Both trailing bytes of every channel record.
inline constexpr std::uint8_t record_trailer = 0x3F;

struct ImageBuffer {
  std::array<std::uint8_t, image_size> bytes{};
};

/// Start index of each channel's record; channel 1 is at index 0 here.
inline constexpr std::array<std::size_t, channel_count> channel_slot_table{20,  80,  144, 204,
                                                                           266, 326, 386, 446};

/// The bytes that create_image() sets, by index; all others start as 0x00.
struct FixedByte {
  std::size_t index;
  std::uint8_t value;
};
inline constexpr std::array<FixedByte, 6> image_fixed_bytes{
    {{0, 0xBC}, {1, 0xFC}, {2, 0xBC}, {3, 0xFC}, {4, 0xC0}, {125, 0xFF}}};

/// An image with its fixed bytes and eight empty slots.
ImageBuffer create_image();

/// Stores channel `channel` (1 to 8): both codes high byte first, then the
/// trailer twice.
void put_channel(ImageBuffer& image, int channel, FrequencyCode first_code,
                 FrequencyCode second_code);

/// What a slot of an image holds, read back.
struct ChannelRecord {
  FrequencyCode first_code = 0;
  FrequencyCode second_code = 0;
  std::uint8_t trailer[2] = {0, 0};
};

/// The record of channel `channel` (1 to 8), or nothing when its six bytes
/// are all 0x00 (a slot never stored).
std::optional<ChannelRecord> read_channel(const ImageBuffer& image, int channel);

/// True when the fixed bytes hold their values and every byte outside the
/// fixed bytes and the slots is 0x00.
bool image_frame_is_intact(const ImageBuffer& image);

}  // namespace chprg

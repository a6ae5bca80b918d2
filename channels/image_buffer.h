// The radio's channel memory exactly as it is sent: 510 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "channels/frequency_code_type.h"
#include "channels/radio_model.h"

namespace chprg {

// The programs' radio, as the image's storage and the callers that name its
// figures see it.
inline constexpr std::size_t image_size = radio_4261.image_size;
inline constexpr int channel_count = radio_4261.channel_count;
inline constexpr std::size_t channel_record_size = radio_4261.record_size;

struct ImageBuffer {
  std::array<std::uint8_t, image_size> bytes{};
};

/// An image of `radio` with its fixed bytes and empty slots.
ImageBuffer create_image(const RadioModel& radio = radio_4261);

/// Stores channel `channel` (1 to 8): both codes high byte first, then the
/// trailer twice.
void put_channel(ImageBuffer& image, int channel, FrequencyCode first_code,
                 FrequencyCode second_code, const RadioModel& radio = radio_4261);

/// What a slot of an image holds, read back.
struct ChannelRecord {
  FrequencyCode first_code = 0;
  FrequencyCode second_code = 0;
  std::uint8_t trailer[2] = {0, 0};
};

/// The record of channel `channel` (1 to 8), or nothing when its six bytes
/// are all 0x00 (a slot never stored).
std::optional<ChannelRecord> read_channel(const ImageBuffer& image, int channel,
                                          const RadioModel& radio = radio_4261);

/// True when the fixed bytes hold their values and every byte outside the
/// fixed bytes and the slots is 0x00.
bool image_frame_is_intact(const ImageBuffer& image, const RadioModel& radio = radio_4261);

}  // namespace chprg

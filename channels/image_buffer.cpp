#include "channels/image_buffer.h"

#include <algorithm>

namespace chprg {
namespace {

std::size_t slot_start(const RadioModel& radio, int channel) {
  return radio.channel_slots[static_cast<std::size_t>(channel - 1)];
}

bool is_fixed_or_in_slot(const RadioModel& radio, std::size_t index) {
  const bool fixed = std::any_of(radio.fixed_bytes.begin(), radio.fixed_bytes.end(),
                                 [index](const FixedByte& b) { return b.index == index; });
  const bool in_slot = std::any_of(radio.channel_slots.begin(), radio.channel_slots.end(),
                                   [index, &radio](std::size_t start) {
                                     return index >= start && index < start + radio.record_size;
                                   });
  return fixed || in_slot;
}

}  // namespace

ImageBuffer create_image(const RadioModel& radio) {
  ImageBuffer image;
  for (const FixedByte& fixed : radio.fixed_bytes) {
    image.bytes[fixed.index] = fixed.value;
  }
  return image;
}

void put_channel(ImageBuffer& image, int channel, FrequencyCode first_code,
                 FrequencyCode second_code, const RadioModel& radio) {
  const std::size_t s = slot_start(radio, channel);
  image.bytes[s + 0] = static_cast<std::uint8_t>(first_code / 256);
  image.bytes[s + 1] = static_cast<std::uint8_t>(first_code % 256);
  image.bytes[s + 2] = static_cast<std::uint8_t>(second_code / 256);
  image.bytes[s + 3] = static_cast<std::uint8_t>(second_code % 256);
  image.bytes[s + 4] = radio.record_trailer;
  image.bytes[s + 5] = radio.record_trailer;
}

std::optional<ChannelRecord> read_channel(const ImageBuffer& image, int channel,
                                          const RadioModel& radio) {
  const std::size_t s = slot_start(radio, channel);
  const auto* b = &image.bytes[s];
  if (std::all_of(b, b + radio.record_size, [](std::uint8_t v) { return v == 0; })) {
    return std::nullopt;
  }
  ChannelRecord record;
  record.first_code = static_cast<FrequencyCode>(b[0] * 256 + b[1]);
  record.second_code = static_cast<FrequencyCode>(b[2] * 256 + b[3]);
  record.trailer[0] = b[4];
  record.trailer[1] = b[5];
  return record;
}

bool image_frame_is_intact(const ImageBuffer& image, const RadioModel& radio) {
  for (const FixedByte& fixed : radio.fixed_bytes) {
    if (image.bytes[fixed.index] != fixed.value) return false;
  }
  for (std::size_t i = 0; i < radio.image_size; ++i) {
    if (!is_fixed_or_in_slot(radio, i) && image.bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace chprg

#include "tools/image/image_decoder.h"

#include <algorithm>
#include <cstdio>

namespace chprg {
namespace {

/// What the programs write at `index` outside the slots.
std::pair<DifferenceKind, std::uint8_t> frame_byte(const RadioModel& radio, std::size_t index) {
  for (const FixedByte& fixed : radio.fixed_bytes) {
    if (fixed.index == index) return {DifferenceKind::fixed_byte, fixed.value};
  }
  return {DifferenceKind::padding, 0};
}

bool in_slot(const RadioModel& radio, std::size_t index) {
  return std::any_of(
      radio.channel_slots.begin(), radio.channel_slots.end(),
      [&radio, index](std::size_t s) { return index >= s && index < s + radio.record_size; });
}

bool in_band(FrequencyCode code) {
  return code >= lowest_code && code <= highest_code;
}

}  // namespace

bool DecodedSlot::codes_in_band() const {
  return in_band(first_code) && in_band(second_code);
}

bool DecodedSlot::trailer_right() const {
  return trailer[0] == radio_4261.record_trailer && trailer[1] == radio_4261.record_trailer;
}

bool DecodedImage::frame_intact() const {
  return std::none_of(differences.begin(), differences.end(),
                      [](const ImageDifference& d) { return d.kind != DifferenceKind::trailer; });
}

bool DecodedImage::as_written() const {
  return complete() && differences.empty() &&
         std::all_of(slots.begin(), slots.end(), [](const DecodedSlot& s) {
           return s.state != SlotState::stored || s.codes_in_band();
         });
}

DecodedImage decode_image(std::span<const std::uint8_t> bytes, const RadioModel& radio) {
  DecodedImage decoded;
  decoded.bytes_given = std::min(bytes.size(), radio.image_size);
  decoded.extra_bytes = bytes.size() - decoded.bytes_given;
  ImageBuffer image;  // zero beyond the bytes given; only read where given
  std::copy_n(bytes.begin(), decoded.bytes_given, image.bytes.begin());

  for (int channel = 1; channel <= radio.channel_count; ++channel) {
    DecodedSlot& slot = decoded.slots[static_cast<std::size_t>(channel - 1)];
    slot.channel = channel;
    slot.offset = radio.channel_slots[static_cast<std::size_t>(channel - 1)];
    if (decoded.bytes_given < slot.offset + radio.record_size) continue;
    const auto record = read_channel(image, channel, radio);
    if (!record) {
      slot.state = SlotState::empty;
      continue;
    }
    slot.state = SlotState::stored;
    slot.first_code = record->first_code;
    slot.second_code = record->second_code;
    slot.trailer[0] = record->trailer[0];
    slot.trailer[1] = record->trailer[1];
  }

  for (std::size_t i = 0; i < decoded.bytes_given; ++i) {
    if (in_slot(radio, i)) continue;
    const auto [kind, expected] = frame_byte(radio, i);
    if (image.bytes[i] != expected)
      decoded.differences.push_back({i, kind, expected, image.bytes[i]});
  }
  for (const DecodedSlot& slot : decoded.slots) {
    if (slot.state != SlotState::stored) continue;
    for (std::size_t k = 0; k < 2; ++k) {
      if (slot.trailer[k] != radio.record_trailer) {
        decoded.differences.push_back(
            {slot.offset + 4 + k, DifferenceKind::trailer, radio.record_trailer, slot.trailer[k]});
      }
    }
  }
  std::sort(decoded.differences.begin(), decoded.differences.end(),
            [](const ImageDifference& a, const ImageDifference& b) { return a.offset < b.offset; });
  return decoded;
}

const char* difference_kind_name(DifferenceKind kind) {
  switch (kind) {
    case DifferenceKind::fixed_byte:
      return "fixed byte";
    case DifferenceKind::padding:
      return "padding";
    case DifferenceKind::trailer:
      return "record trailer";
  }
  return "?";
}

std::string describe_difference(const ImageDifference& d) {
  char text[96];
  std::snprintf(text, sizeof text, "offset %zu (0x%03zX): 0x%02X, the programs write 0x%02X (%s)",
                d.offset, d.offset, static_cast<unsigned>(d.found),
                static_cast<unsigned>(d.expected), difference_kind_name(d.kind));
  return text;
}

}  // namespace chprg

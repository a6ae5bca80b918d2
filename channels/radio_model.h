// The radio the programs load: its memory image's layout, its band, and the
// bytes and pauses of its conversation. One value describes it; the image,
// the transfer, the operator's lines and the tools take it by reference.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace chprg {

/// A byte of the image that never changes, by index.
struct FixedByte {
  std::size_t index;
  std::uint8_t value;
};

struct RadioModel {
  /// The bytes of the memory image, sent and logged exactly.
  std::size_t image_size;
  /// The channels the image holds, each in a record of record_size bytes:
  /// both frequency codes high byte first, then the trailer twice.
  int channel_count;
  std::size_t record_size;
  std::uint8_t record_trailer;
  /// The start index of each channel's record; channel 1 first.
  std::span<const std::size_t> channel_slots;
  /// The bytes that a fresh image holds; every other byte starts as 0x00.
  std::span<const FixedByte> fixed_bytes;

  /// The band in kilohertz, and the frequency that stands in for a text
  /// that gives none inside it.
  float lower_band_edge_khz;
  float upper_band_edge_khz;
  float replacement_frequency_khz;

  /// The byte that wakes the radio, and how many of it are sent.
  std::uint8_t wake_up_byte;
  int wake_up_bytes;
  /// The pauses of the conversation in pace_delay() units (each scaled by
  /// the pacing factor): after every image byte and the first wake-up byte,
  /// after the last wake-up byte, and after the last image byte.
  int byte_gap_units;
  int wake_up_settle_units;
  int final_pause_units;

  /// The wake-up bytes and the image: every byte a full transfer sends.
  constexpr int transfer_bytes() const { return wake_up_bytes + static_cast<int>(image_size); }
};

namespace radio_model_detail {
inline constexpr std::array<std::size_t, 8> slots_4261{20, 80, 144, 204, 266, 326, 386, 446};
inline constexpr std::array<FixedByte, 6> fixed_bytes_4261{
    {{0, 0xBC}, {1, 0xFC}, {2, 0xBC}, {3, 0xFC}, {4, 0xC0}, {125, 0xFF}}};
}  // namespace radio_model_detail

/// The radio of the programs: 510 bytes, 8 channels, 430 to 440 MHz.
inline constexpr RadioModel radio_4261{
    .image_size = 510,
    .channel_count = 8,
    .record_size = 6,
    .record_trailer = 0x3F,
    .channel_slots = radio_model_detail::slots_4261,
    .fixed_bytes = radio_model_detail::fixed_bytes_4261,
    .lower_band_edge_khz = 430000.0f,
    .upper_band_edge_khz = 440000.0f,
    .replacement_frequency_khz = 435000.0f,
    .wake_up_byte = 0x55,
    .wake_up_bytes = 2,
    .byte_gap_units = 40,
    .wake_up_settle_units = 10,
    .final_pause_units = 10,
};

}  // namespace chprg

// What a 510-byte channel memory image holds, read back: the channel table
// with its frequencies and codes, and every byte that differs from what the
// programs write.
//
// Used by the radio emulator on the image it received and by chprg-check on
// an image file (a saved "YAESU.LOG" or an emulator's --save). The decoder
// only reads: it neither prints nor fails. Any number of bytes may be given:
//   - fewer than 510 (an image cut off): slots not wholly given are
//     `not_received`, and only the bytes given are compared;
//   - more than 510: the first 510 are decoded, the rest only counted in
//     `extra_bytes`.
// The result has a fixed shape (eight slots) plus one difference per wrong
// byte, at most 510.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "channels/frequency_code_type.h"
#include "channels/image_buffer.h"

namespace chprg {

enum class SlotState {
  not_received,  // the image ends before the slot's last byte
  empty,         // all six bytes 0x00: a channel never stored
  stored         // anything else, right or not
};

/// One slot of the channel table.
struct DecodedSlot {
  int channel = 0;         // 1 to 8
  std::size_t offset = 0;  // index of the record's first byte
  SlotState state = SlotState::not_received;
  FrequencyCode first_code = 0;  // meaningful when stored
  FrequencyCode second_code = 0;
  std::uint8_t trailer[2] = {0, 0};

  /// Both codes within lowest_code..highest_code, as the programs make them.
  bool codes_in_band() const;
  /// Both trailing bytes are the record trailer (0x3F).
  bool trailer_right() const;
  /// The frequencies in kHz that the codes stand for; outside the band they
  /// follow the same formula and mean nothing to the radio.
  double first_khz() const { return frequency_of_code(first_code); }
  double second_khz() const { return frequency_of_code(second_code); }
};

/// Why a byte differs from what the programs write there.
enum class DifferenceKind {
  fixed_byte,  // one of the six bytes that create_image() sets
  padding,     // a byte outside the fixed bytes and the slots, written as 0x00
  trailer      // a trailing byte of a stored record, written as 0x3F
};

/// One byte that differs from what the programs write.
struct ImageDifference {
  std::size_t offset = 0;  // 0 to 509
  DifferenceKind kind = DifferenceKind::padding;
  std::uint8_t expected = 0;
  std::uint8_t found = 0;
};

struct DecodedImage {
  std::size_t bytes_given = 0;  // at most image_size are decoded
  std::size_t extra_bytes = 0;  // given beyond image_size
  std::array<DecodedSlot, channel_count> slots{};
  /// In order of offset. Codes out of band are not listed here (they are
  /// values, not fixed bytes): see DecodedSlot::codes_in_band().
  std::vector<ImageDifference> differences;

  /// All 510 bytes given, no more.
  bool complete() const { return bytes_given == image_size && extra_bytes == 0; }
  /// No fixed byte and no padding byte differs (trailers are the slots' own).
  bool frame_intact() const;
  /// Complete, the frame intact, and every stored slot right: what the
  /// programs could have written.
  bool as_written() const;
};

/// Decodes an image from its bytes; see the top of this file for short and
/// long inputs.
/// The image is `radio`'s.
DecodedImage decode_image(std::span<const std::uint8_t> bytes,
                          const RadioModel& radio = radio_4261);

/// "fixed byte", "padding" or "record trailer".
const char* difference_kind_name(DifferenceKind kind);

/// One line for a person, without a line end, e.g.
/// "offset 4 (0x004): 0x00, the programs write 0xC0 (fixed byte)".
std::string describe_difference(const ImageDifference& difference);

}  // namespace chprg

// A memory image (a "YAESU.LOG", or what the emulator saved) shown as its
// channel table, or written back as a channel file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "channels/image_buffer.h"

namespace chprg {

/// The most bytes of an image file that are read: an image, and what
/// follows it up to a page.
inline constexpr std::size_t longest_image_input = image_size + 4096;

/// An image file as read: its first bytes, at most longest_image_input + 1
/// (one more tells a file longer than that), and its length when the host
/// tells it.
struct ImageInput {
  std::string_view bytes;
  std::optional<std::uint64_t> length;
};

/// Writes to `out` the channel table of the image (frequencies in MHz and
/// codes), then every way in which it differs from an image the programs
/// could have written: each wrong byte by its offset, codes outside the
/// band, a channel stored behind an empty slot, a length other than 510
/// bytes. Returns 0 for an image the programs could have written, 1 when
/// anything differs, 2 when it is none at all: empty, text, or longer than
/// longest_image_input.
int report_image(std::string_view name, const ImageInput& image, std::FILE* out);

/// Writes to `out` a channel file (CR LF line ends) that the programs turn
/// into the image again, and to `errors` what of the image it cannot carry.
/// The file is checked with the programs' reader first. Returns 0 when the
/// file gives exactly this image and the image is one the programs could
/// have written, 1 otherwise, 2 when it is no image at all (as above).
int write_image_channel_file(std::string_view name, const ImageInput& image, std::FILE* out,
                             std::FILE* errors);

}  // namespace chprg

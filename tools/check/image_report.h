// A memory image (a "YAESU.LOG", or what the emulator saved) shown as its
// channel table, or written back as a channel file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace chprg {

/// Writes to `out` the channel table of the image `bytes` (frequencies in
/// MHz and codes), then every way in which it differs from an image the
/// programs could have written: each wrong byte by its offset, codes
/// outside the band, a channel stored behind an empty slot, a length other
/// than 510 bytes. Returns 0 for an image the programs could have written,
/// 1 when anything differs, 2 when it holds no byte at all.
int report_image(std::string_view name, std::string_view bytes, std::FILE* out);

/// Writes to `out` a channel file (CR LF line ends) that the programs turn
/// into the image `bytes` again, and to `errors` what of the image it cannot
/// carry. The file is checked with the programs' reader first. Returns 0
/// when the file gives exactly this image and the image is one the programs
/// could have written, 1 otherwise, 2 when it holds no byte at all.
int write_image_channel_file(std::string_view name, std::string_view bytes, std::FILE* out,
                             std::FILE* errors);

}  // namespace chprg

// "YAESU.LOG": the image exactly as it is sent to the radio.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channels/image_buffer.h"
#include "platform/file_system.h"

namespace chprg {

inline constexpr std::string_view log_name = "YAESU.LOG";

/// A file the run holds open, by completed host path and identity.
struct HeldFile {
  std::string path;
  FileIdentity identity;
};

/// Writes the 510 bytes of `image` to "YAESU.LOG" in the working directory,
/// or in the host folder `folder` when it is not empty, replacing any earlier
/// content. `log_file` holds the file while it is open
/// so that a close-down can release it. Ends the run with 55 "File already
/// open" when `channel_file` is that same file, and with the error of the
/// failing open, write or close otherwise (61 "Disk full" for a short write).
void write_log(const ImageBuffer& image, FileSystem& files, std::unique_ptr<File>& log_file,
               const std::optional<HeldFile>& channel_file, std::string_view folder = {});

}  // namespace chprg

// What the studio remembers for the next start, in ".chprg-studio.json"
// beside the channel file.
#pragma once

#include <filesystem>
#include <string>

namespace chprg {

struct StudioSettings {
  /// "COM1", "COM2", or a device that COM1 is mapped to.
  std::string port = "COM1";
  int pacing_factor = 10;
};

inline constexpr char settings_file_name[] = ".chprg-studio.json";

/// The settings in `folder`; the defaults where the file is missing or does
/// not make sense.
StudioSettings load_settings(const std::filesystem::path& folder);
/// Writes them; the error's text, or empty on success.
std::string store_settings(const std::filesystem::path& folder, const StudioSettings& settings);

/// True for 10, 12 and 16: the pacing factors of chprg1, chprg2 and chprg3.
bool is_pacing_factor(int factor);

}  // namespace chprg

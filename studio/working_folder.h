// The folder the studio works in: the channel file's own. The studio reads
// and writes files only there (and in its "sent" folder), by plain names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace chprg {

/// The file `name` names inside `folder`; nothing for a name that could
/// leave it or name anything but a file in it: an empty name, "." or "..",
/// a name with a separator, a drive or a control character.
std::optional<std::filesystem::path> file_in_folder(const std::filesystem::path& folder,
                                                    std::string_view name);

/// What to tell before saving under `host_name` (the file's last part):
/// empty when the programs open it by that very name; otherwise how they
/// would have to be given it, or that they cannot be.
std::string short_name_note(std::string_view host_name);

/// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

/// Writes `bytes` to `path` through a new file beside it that then takes
/// its place, so that a failed write leaves the old file as it was. The
/// error's text, or empty on success.
std::string replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace chprg

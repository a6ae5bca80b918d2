// A folder as the programs' file system names it: the form the session takes
// for the folder of "YAESU.LOG".
#pragma once

#include <filesystem>
#include <string>

namespace chprg {

/// POSIX: the path itself. Windows: UTF-8 with forward slashes behind a slash,
/// "/C:/Users/op/radio".
std::string host_folder_path(const std::filesystem::path& folder);

}  // namespace chprg

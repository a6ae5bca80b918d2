#include <string>

#include "studio/host_path.h"

namespace chprg {

std::string host_folder_path(const std::filesystem::path& folder) {
  const std::u8string generic = folder.generic_u8string();
  const std::string path(generic.begin(), generic.end());
  // A drive path gets the slash in front that the file system's names have;
  // a UNC path ("//server/share") has its own.
  return path.size() >= 2 && path[1] == ':' ? "/" + path : path;
}

}  // namespace chprg

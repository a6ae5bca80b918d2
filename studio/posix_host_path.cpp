#include "studio/host_path.h"

namespace chprg {

std::string host_folder_path(const std::filesystem::path& folder) {
  return folder.string();
}

}  // namespace chprg

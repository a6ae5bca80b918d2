// Files through POSIX descriptors.
#pragma once

#include "platform/file_system.h"

namespace chprg {

class PosixFileSystem : public FileSystem {
 public:
  std::optional<std::string> current_directory() override;
  HostResult<std::vector<std::string>> list_directory(const std::string& path) override;
  HostResult<EntryInfo> inspect(const std::string& path) override;
  HostResult<std::unique_ptr<File>> open_for_reading(const std::string& path) override;
  HostResult<std::unique_ptr<File>> open_for_writing(const std::string& path) override;
  HostResult<std::unique_ptr<File>> open_standard_input() override;
};

/// A File over an open descriptor, which it owns when `owned` is true.
std::unique_ptr<File> make_descriptor_file(int descriptor, bool owned);

}  // namespace chprg

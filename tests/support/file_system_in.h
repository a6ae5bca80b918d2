// The host's file system as a test sets it up: a working directory of the
// test's own (or none, as after the directory was removed) and scripted
// bytes on standard input.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/posix/posix_file_system.h"
#include "tests/support/scripted_file.h"

namespace chprg::testing {

class FileSystemIn : public PosixFileSystem {
 public:
  explicit FileSystemIn(std::optional<std::string> directory) : directory_(std::move(directory)) {}

  std::optional<std::string> current_directory() override { return directory_; }
  HostResult<std::unique_ptr<File>> open_standard_input() override {
    return {std::make_unique<ScriptedFile>(standard_input)};
  }

  std::string standard_input;

 private:
  std::optional<std::string> directory_;
};

}  // namespace chprg::testing

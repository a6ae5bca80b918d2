// The file a task of chprg-check reads whole (a CSV list, a memory image):
// opened by its host path, or standard input for "-".
//
// Opening never waits: a FIFO without a writer or a device that waits for
// a carrier opens at once (and may then give no bytes). A folder is
// refused. The reading is the caller's, a piece at a time, so that what it
// keeps is bounded whatever the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace chprg {

class InputFile {
 public:
  explicit InputFile(std::optional<std::uint64_t> length) : length_(length) {}
  virtual ~InputFile() = default;
  /// Up to `into.size()` bytes; 0 at the end; nothing when the host fails,
  /// with its reason in error().
  virtual std::optional<std::size_t> read(std::span<char> into) = 0;
  /// The host's words for the last failure ("Input/output error").
  const std::string& error() const { return error_; }
  /// The file's length, when it is a regular file.
  std::optional<std::uint64_t> length() const { return length_; }

 protected:
  std::string error_;

 private:
  std::optional<std::uint64_t> length_;
};

struct OpenedInput {
  std::unique_ptr<InputFile> file;  // null when it cannot be opened
  std::string error;                // the host's words for why
  int error_number = 0;             // and its errno value
};

OpenedInput open_input_file(const std::string& path);

/// Lets a write to a closed pipe fail as a write does, so that the failure
/// is told, not ended by a signal.
void report_closed_pipes_as_write_errors();

}  // namespace chprg

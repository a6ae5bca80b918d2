// Noting the line ends of a channel file while the reader takes its bytes.
//
// The reader drops a LF that follows no CR, and the lines on both sides run
// together; whatever the reader makes of it, the bytes themselves tell where
// an editor showed a line end. The tap sees every byte as it is read from
// the host, so standard input is covered as well as a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/file_system.h"

namespace chprg {

/// A LF without a CR in front of it: its offset and the line it ends, both
/// counted as FilePosition counts them.
struct LoneLineFeed {
  std::uint64_t offset = 0;
  std::uint64_t line = 1;
};

/// The lone LFs among the bytes read so far, in file order.
class LineEndRecord {
 public:
  /// The most lone LFs kept; a file with more has shown its fault long before.
  static constexpr std::size_t kept_at_most = 65536;

  /// Takes the next bytes of the file.
  void note(std::span<const std::uint8_t> bytes);
  /// The lone LFs kept whose offsets lie in [begin, end).
  std::span<const LoneLineFeed> between(std::uint64_t begin, std::uint64_t end) const;

 private:
  std::vector<LoneLineFeed> lone_;
  std::uint64_t offset_ = 0;
  std::uint64_t line_ = 1;
  bool last_was_cr_ = false;
};

/// A file system whose opened files report their bytes to one record. Meant
/// for one open file at a time.
class LineEndTap : public FileSystem {
 public:
  explicit LineEndTap(FileSystem& files) : files_(files) {}

  const LineEndRecord& record() const { return record_; }

  std::optional<std::string> current_directory() override { return files_.current_directory(); }
  HostResult<std::vector<std::string>> list_directory(const std::string& path) override {
    return files_.list_directory(path);
  }
  HostResult<EntryInfo> inspect(const std::string& path) override { return files_.inspect(path); }
  HostResult<std::unique_ptr<File>> open_for_reading(const std::string& path) override;
  HostResult<std::unique_ptr<File>> open_for_writing(const std::string& path) override;
  HostResult<std::unique_ptr<File>> open_standard_input() override;

 private:
  HostResult<std::unique_ptr<File>> tapped(HostResult<std::unique_ptr<File>> opened);

  FileSystem& files_;
  LineEndRecord record_;
};

}  // namespace chprg

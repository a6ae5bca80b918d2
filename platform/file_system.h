// Files by host path. Name completion and DOS-name matching are done above
// this layer; here a path is a host path.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_error.h"

namespace chprg {

enum class EntryKind { regular, directory, character_device, other };

/// What identifies a file independently of the name used to reach it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct EntryInfo {
  EntryKind kind = EntryKind::other;
  FileIdentity identity;
};

/// An open file or character device. Destroying an open File closes it
/// quietly; close() reports the host's answer and makes the File closed.
class File {
 public:
  virtual ~File() = default;

  /// Reads up to `into.size()` bytes; 0 bytes means end of data.
  virtual HostResult<std::size_t> read(std::span<std::uint8_t> into) = 0;
  /// Writes the bytes, continuing partial writes; a result shorter than
  /// `bytes.size()` means the medium took no more (a full disk).
  virtual HostResult<std::size_t> write(std::span<const std::uint8_t> bytes) = 0;
  /// Releases the file. Further calls do nothing and report no error.
  virtual HostError close() = 0;

  virtual FileIdentity identity() const = 0;
  virtual bool is_character_device() const = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// The process's working directory as an absolute host path; nothing
  /// when it cannot be named (it has been removed, say).
  virtual std::optional<std::string> current_directory() = 0;

  // Drive letters. A host without them has one drive, C:, whose root is the
  // host's root and whose current directory is the working directory.

  /// The drive of the working directory (upper case).
  virtual char current_drive() { return 'C'; }
  /// The host path of the root of drive `letter` (upper case); nothing when
  /// the host has no such drive.
  virtual std::optional<std::string> drive_root(char letter) {
    return letter == 'C' ? std::optional<std::string>("/") : std::nullopt;
  }
  /// The host path of the current directory of drive `letter`; nothing when
  /// the host has no such drive or it cannot be named.
  virtual std::optional<std::string> drive_current_directory(char letter) {
    return letter == 'C' ? current_directory() : std::nullopt;
  }
  /// The host path of a path given in a setting (an environment variable),
  /// written as the host's own users write paths; a relative one is taken
  /// from the working directory.
  virtual std::string path_of_setting(const std::string& written) { return written; }
  /// True when the host takes `a` and `b` as the same name of an entry in
  /// one directory (on a host whose names ignore case, "Trace.txt" and
  /// "TRACE.TXT").
  virtual bool same_entry_name(std::string_view a, std::string_view b) { return a == b; }
  /// Whether the host has drive letters of its own.
  virtual bool has_drive_letters() { return false; }
  /// `host_path` as the host's users write a path, into `out`; the length
  /// written, cut at out.size(). Needs no memory.
  virtual std::size_t shown_path(std::string_view host_path, std::span<char> out) {
    const std::size_t length = std::min(host_path.size(), out.size());
    std::copy_n(host_path.data(), length, out.data());
    return length;
  }
  /// The names in a directory, without "." and "..".
  virtual HostResult<std::vector<std::string>> list_directory(const std::string& path) = 0;
  /// What a path names, following symbolic links.
  virtual HostResult<EntryInfo> inspect(const std::string& path) = 0;

  virtual HostResult<std::unique_ptr<File>> open_for_reading(const std::string& path) = 0;
  /// Opens for sequential output: created when missing, truncated otherwise.
  virtual HostResult<std::unique_ptr<File>> open_for_writing(const std::string& path) = 0;
  /// Standard input as a file (the keyboard device).
  virtual HostResult<std::unique_ptr<File>> open_standard_input() = 0;
};

}  // namespace chprg

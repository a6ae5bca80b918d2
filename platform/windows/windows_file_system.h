// Files through Win32 handles.
//
// Host paths above this layer are written with "/" and start at the root of
// a drive: "/D:/RADIO/DEF.TXT" names a path on D:, and a path without a
// drive ("/RADIO/DEF.TXT", from a name typed with "C:\" or the working
// directory of C:) is on C:, the drive the programs' users know.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace chprg {

class WindowsFileSystem : public FileSystem {
 public:
  std::optional<std::string> current_directory() override;
  /// The drives are the system's: C: is drive C:, and every other drive
  /// that exists (GetLogicalDrives) is used as named.
  char current_drive() override;
  std::optional<std::string> drive_root(char letter) override;
  std::optional<std::string> drive_current_directory(char letter) override;
  /// Any path that Win32 takes: "D:\TRACE.TXT", "..\TRACE.TXT",
  /// "\\server\share\TRACE.TXT".
  std::string path_of_setting(const std::string& written) override;
  /// Names are compared as NTFS compares them: case ignored.
  bool same_entry_name(std::string_view a, std::string_view b) override;
  bool has_drive_letters() override { return true; }
  /// As win32_path() writes it: "Z:\TMP\X.FRQ" for "/Z:/TMP/X.FRQ".
  std::size_t shown_path(std::string_view host_path, std::span<char> out) override;
  HostResult<std::vector<std::string>> list_directory(const std::string& path) override;
  HostResult<EntryInfo> inspect(const std::string& path) override;
  HostResult<std::unique_ptr<File>> open_for_reading(const std::string& path) override;
  HostResult<std::unique_ptr<File>> open_for_writing(const std::string& path) override;
  HostResult<std::unique_ptr<File>> open_standard_input() override;
};

/// The Win32 path of a host path: "/D:/A/B" is "D:\A\B", "/A/B" is "C:\A\B",
/// "//server/share/A" is "\\server\share\A".
std::wstring win32_path(const std::string& host_path);

/// The host path of a Win32 path ("C:\Users\me" gives "/Users/me", "D:\work"
/// gives "/D:/work").
std::string host_path_of(const std::wstring& win32);

/// A File over an open handle, which it closes when `owned` is true.
std::unique_ptr<File> make_handle_file(void* handle, bool owned);

}  // namespace chprg

// Completing a typed DOS name ("DEF.TXT", "C:\RADIO\QDT4261.FRQ", "KYBD:")
// to a full path on this host.
//
// The drives are the host's (FileSystem): on a host without drive letters,
// C: is the host's root and the current drive, its current directory is the
// process's working directory, and no other drive exists. The parts of a
// current directory are host names and are taken as they are. Every part the
// user typed is checked and completed by the 8.3 rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_time_error.h"
#include "platform/file_system.h"

namespace chprg {

/// The devices a name can stand for instead of a file.
enum class DeviceName { none, keyboard, screen, console, com1, com2, lpt1, lpt2, lpt3, pipe };

/// The device that `name` names: its first four characters are one of
/// "KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1".."LPT3", "PIPE" (in any
/// case) and its fifth is ":". Whatever follows the colon is not looked at.
DeviceName device_named_by(std::string_view name);

/// One typed part completed by the 8.3 rules: a point is put behind the
/// eighth character of a name that goes on without one (the rest is then
/// the extension), extension characters beyond the third are dropped, and a
/// point with nothing behind it is dropped. No result when the part holds a
/// character that no file name may hold (below 0x20, * ? " + , : ; < = > [ ]
/// |) or a second point. "." and ".." are not parts in this sense.
std::optional<std::string> complete_part(std::string_view part);

/// A name completed to a full path from the root of its drive.
struct CompletedName {
  DeviceName device = DeviceName::none;
  /// The drive letter, upper case.
  char drive = 'C';
  /// How many of host_parts name the drive's root itself on the host (none
  /// where the drive's root is the host's root).
  std::size_t root_parts = 0;
  /// The directories of the working directory that stay in front of the
  /// typed parts, as the host names them (after ".." took away any).
  std::vector<std::string> host_parts;
  /// The typed parts behind them, completed; the last one names the file.
  /// Empty when the name ends at a directory ("..", "C:\\").
  std::vector<std::string> typed_parts;
  /// True when the name ends with a separator, "." or "..": whatever its
  /// last typed part names must be a directory ("DEF.TXT\" is no file).
  bool ends_at_directory = false;

  /// The complete path as the old system writes it: the drive, ":\" and
  /// all parts joined by "\". Two names of the same file give the same text.
  std::string complete_path() const;
  /// The host path of the directory the typed parts start from.
  std::string host_base() const;
};

/// Completes `typed` with `current_directory` (an absolute host path). A
/// device name gives only `device`. Ends the run at `statement` with 64 "Bad
/// file name" for a malformed name (no name at all, a bad character, a colon
/// anywhere but behind a leading drive letter, a second point in a part, an
/// empty part between two separators, ".." above the root), with 68 "Device
/// unavailable" for a name relative to another drive than C:, and with 76
/// "Path not found" for an absolute one there, or for a relative one when
/// there is no current directory.
CompletedName complete_name(std::string_view typed,
                            const std::optional<std::string>& current_directory,
                            const SourceLine& statement = SourceLine::current());

/// The same, with the drives the host has: a name without a drive is on the
/// current drive, and a drive that exists is used as named, with its own
/// current directory. A drive the host does not have gives 68 and 76 as
/// above.
CompletedName complete_name(std::string_view typed, FileSystem& files,
                            const SourceLine& statement = SourceLine::current());

}  // namespace chprg

// Finding the host entries that the parts of a completed DOS name stand for.
//
// The typed parts arrive upper case and 8.3-completed, while the host tells
// upper from lower case and allows long names. A host entry matches a part
// when its name equals the part exactly; failing that, when it equals the
// part but for case; failing both, when the host name, upper-cased and put
// through the same 8.3 completion, equals the part ("Documents" is found as
// "DOCUMENT.S"). Where more than one entry matches at the best level that
// matches at all, the part is ambiguous and matches nothing: a name never
// picks one of several files at random. Symbolic links are followed; ".."
// was already resolved on the name.
//
// The same resolver finds the channel file and "YAESU.LOG".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/dos_file_name.h"
#include "platform/file_system.h"

namespace chprg {

/// The entry of `entries` that matches `part`, by the rules above; nothing
/// when none does or several do. Without `short_forms` only the same name,
/// or the same but for case, matches.
std::optional<std::string> match_entry(const std::vector<std::string>& entries,
                                       std::string_view part, bool short_forms = true);

enum class Resolution {
  entry,         // host_path is the entry to open (or the host's answer tells why not)
  no_entry,      // the directory exists, the last part matches nothing in it
  no_directory,  // a directory on the path does not exist or is no directory
};

struct ResolvedName {
  Resolution resolution = Resolution::no_directory;
  /// The entry found; for no_entry the path at which the last part, as
  /// completed, would be created.
  std::string host_path;
};

/// Walks the typed parts of `name` from its host base. A directory that
/// cannot be listed is not matched but entered by the typed part itself, so
/// that the host's own answer (access denied, say) comes at the open.
/// `creating`: the last part names a file to be created or replaced, which
/// only an entry of that very name (but for case) stands for; a longer name
/// that merely completes to it is another user's file.
ResolvedName resolve_name(FileSystem& files, const CompletedName& name, bool creating = false);

/// The host path of the file `name` (a DOS name such as "YAESU.LOG") in the
/// working directory: the matching entry, or where to create it under its
/// completed name. Ends the run with 64 for a malformed name and 76 "Path not
/// found" when a directory on its path does not exist; at `statement`.
std::string resolve_log_path(FileSystem& files, std::string_view name,
                             const SourceLine& statement = SourceLine::current());

}  // namespace chprg

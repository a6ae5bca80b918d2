// The files that CHPRG_TRACE and CHPRG_RESULT name, checked against the
// run's own files before the run begins: a trace or result written over
// "YAESU.LOG", the channel file, the other record or into the place of a
// folder would destroy what the run or the operator needs.
#pragma once

#include <optional>
#include <string>

#include "platform/file_system.h"

namespace chprg {

/// What a record's file is among the run's own.
enum class RecordClash {
  none,
  log,           // "YAESU.LOG", where the image is written
  channel_file,  // the channel file
  other_record,  // the file the other variable names
  folder,        // a folder, not a file
};

/// True when host paths `a` and `b` name one file: by identity where both
/// exist, otherwise by their folders' identity and the names as the host
/// compares them.
bool same_file(FileSystem& files, const std::string& a, const std::string& b);

/// The host path of "YAESU.LOG" in the working directory, as the log would
/// be opened; nothing when the working directory cannot be named.
std::optional<std::string> log_host_path(FileSystem& files);

/// The host path of the channel file `typed` (a DOS name) as it would be
/// opened; nothing for a device, a malformed name or one that names no file.
std::optional<std::string> channel_file_host_path(FileSystem& files, const std::string& typed);

/// What `path` is among `log`, `channel_file` and `other_record`, tried in
/// that order after the test for a folder.
RecordClash record_clash(FileSystem& files, const std::string& path,
                         const std::optional<std::string>& log,
                         const std::optional<std::string>& channel_file,
                         const std::optional<std::string>& other_record);

}  // namespace chprg

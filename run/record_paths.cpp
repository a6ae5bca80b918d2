#include "run/record_paths.h"

#include <string_view>

#include "channels/dos_file_name.h"
#include "channels/name_resolver.h"
#include "channels/transfer_log.h"
#include "errors/run_time_error.h"

namespace chprg {
namespace {

struct PathParts {
  std::string folder;
  std::string name;
};

PathParts parts_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The host path that `resolve` gives, or nothing when it gives none. The
// name rules end the run on a name they refuse; here such a name names no
// file, and the run itself reports it.
template <typename Resolve>
std::optional<std::string> host_path_or_none(const Resolve& resolve) {
  UnwindingErrorHandler unwinding;
  ScopedRunTimeErrorHandler handler(unwinding);
  try {
    std::string path = resolve();
    if (path.empty()) return std::nullopt;
    return path;
  } catch (const RunTimeError&) {
    return std::nullopt;
  }
}

}  // namespace

bool same_file(FileSystem& files, const std::string& a, const std::string& b) {
  const HostResult<EntryInfo> info_a = files.inspect(a);
  const HostResult<EntryInfo> info_b = files.inspect(b);
  if (info_a.ok() && info_b.ok()) return info_a.value.identity == info_b.value.identity;
  if (info_a.ok() != info_b.ok()) return false;
  const PathParts parts_a = parts_of(a);
  const PathParts parts_b = parts_of(b);
  if (!files.same_entry_name(parts_a.name, parts_b.name)) return false;
  const HostResult<EntryInfo> folder_a = files.inspect(parts_a.folder);
  const HostResult<EntryInfo> folder_b = files.inspect(parts_b.folder);
  return folder_a.ok() && folder_b.ok() && folder_a.value.identity == folder_b.value.identity;
}

std::optional<std::string> log_host_path(FileSystem& files) {
  return host_path_or_none([&files] { return resolve_log_path(files, log_name); });
}

std::optional<std::string> channel_file_host_path(FileSystem& files, const std::string& typed) {
  return host_path_or_none([&]() -> std::string {
    const CompletedName completed = complete_name(typed, files);
    if (completed.device != DeviceName::none) return {};
    ResolvedName resolved = resolve_name(files, completed);
    if (resolved.resolution != Resolution::entry) return {};
    return std::move(resolved.host_path);
  });
}

RecordClash record_clash(FileSystem& files, const std::string& path,
                         const std::optional<std::string>& log,
                         const std::optional<std::string>& channel_file,
                         const std::optional<std::string>& other_record) {
  const HostResult<EntryInfo> info = files.inspect(path);
  if (info.ok() && info.value.kind == EntryKind::directory) return RecordClash::folder;
  if (log && same_file(files, path, *log)) return RecordClash::log;
  if (channel_file && same_file(files, path, *channel_file)) return RecordClash::channel_file;
  if (other_record && same_file(files, path, *other_record)) return RecordClash::other_record;
  return RecordClash::none;
}

}  // namespace chprg

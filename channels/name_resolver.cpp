#include "channels/name_resolver.h"

#include "errors/error_number.h"
#include "errors/run_time_error.h"

namespace chprg {
namespace {

std::string upper_case(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::string join(const std::string& directory, std::string_view name) {
  return directory == "/" ? "/" + std::string(name) : directory + "/" + std::string(name);
}

bool means_missing(HostError error) {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

}  // namespace

std::optional<std::string> match_entry(const std::vector<std::string>& entries,
                                       std::string_view part, bool short_forms) {
  const std::string wanted = upper_case(part);
  const std::string* but_for_case = nullptr;
  const std::string* by_short_form = nullptr;
  int but_for_case_count = 0;
  int short_form_count = 0;
  for (const std::string& entry : entries) {
    if (entry == part) return entry;
    const std::string entry_upper = upper_case(entry);
    if (entry_upper == wanted) {
      but_for_case = &entry;
      ++but_for_case_count;
    } else if (short_forms && but_for_case_count == 0) {
      const std::optional<std::string> short_form = complete_part(entry_upper);
      if (short_form && *short_form == wanted) {
        by_short_form = &entry;
        ++short_form_count;
      }
    }
  }
  if (but_for_case_count > 0) {
    return but_for_case_count == 1 ? std::optional<std::string>(*but_for_case) : std::nullopt;
  }
  if (short_form_count == 1) return *by_short_form;
  return std::nullopt;
}

ResolvedName resolve_name(FileSystem& files, const CompletedName& name, bool creating) {
  std::string path = name.host_base();
  for (std::size_t i = 0; i < name.typed_parts.size(); ++i) {
    const std::string& part = name.typed_parts[i];
    const bool last = i + 1 == name.typed_parts.size();
    std::string host_name = part;
    const HostResult<std::vector<std::string>> listing = files.list_directory(path);
    if (listing.ok()) {
      std::optional<std::string> match = match_entry(listing.value, part, !(last && creating));
      if (!match) {
        return {last && !name.ends_at_directory ? Resolution::no_entry : Resolution::no_directory,
                join(path, part)};
      }
      host_name = std::move(*match);
    } else if (means_missing(listing.error)) {
      return {Resolution::no_directory, join(path, part)};
    }
    path = join(path, host_name);
    if (!last || name.ends_at_directory) {
      const HostResult<EntryInfo> info = files.inspect(path);
      if (info.ok() ? info.value.kind != EntryKind::directory : means_missing(info.error)) {
        return {Resolution::no_directory, path};
      }
    }
  }
  return {Resolution::entry, path};
}

std::string resolve_log_path(FileSystem& files, std::string_view name,
                             const SourceLine& statement) {
  const CompletedName completed = complete_name(name, files.current_directory(), statement);
  // The log is a disk file; a device name cannot stand for it.
  if (completed.device != DeviceName::none) {
    raise_run_time_error(error_number::bad_file_name, statement);
  }
  ResolvedName resolved = resolve_name(files, completed, true);
  if (resolved.resolution == Resolution::no_directory) {
    raise_run_time_error(error_number::path_not_found,
                         {FailedOperation::write_log, resolved.host_path}, statement);
  }
  return std::move(resolved.host_path);
}

}  // namespace chprg

#include "channels/transfer_log.h"

#include "channels/name_resolver.h"
#include "errors/error_number.h"
#include "errors/host_error_map.h"
#include "errors/run_time_error.h"

namespace chprg {
namespace {

bool is_same_file(FileSystem& files, const std::string& path, const HeldFile& held) {
  if (path == held.path) return true;
  const HostResult<EntryInfo> info = files.inspect(path);
  return info.ok() && info.value.identity == held.identity;
}

void release(std::unique_ptr<File>& file) {
  file->close();
  file.reset();
}

// The log's host path in a host folder: the entry that matches its name as
// in the working directory, or the name itself.
std::string log_path_in(FileSystem& files, std::string_view folder) {
  std::string prefix(folder);
  if (prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
  const HostResult<std::vector<std::string>> names = files.list_directory(std::string(folder));
  if (!names.ok()) {
    raise_run_time_error(error_number::path_not_found,
                         {FailedOperation::write_log, folder, names.error});
  }
  const std::optional<std::string> entry = match_entry(names.value, log_name);
  return prefix + (entry ? *entry : std::string(log_name));
}

}  // namespace

void write_log(const ImageBuffer& image, FileSystem& files, std::unique_ptr<File>& log_file,
               const std::optional<HeldFile>& channel_file, std::string_view folder) {
  const std::string path =
      folder.empty() ? resolve_log_path(files, log_name) : log_path_in(files, folder);
  if (channel_file && is_same_file(files, path, *channel_file)) {
    raise_run_time_error(error_number::file_already_open, {FailedOperation::write_log, path});
  }

  const auto failing = [&path](HostError error) {
    return FailureContext{FailedOperation::write_log, path, error};
  };
  HostResult<std::unique_ptr<File>> opened = files.open_for_writing(path);
  if (!opened.ok()) {
    raise_run_time_error(run_time_error_for(HostOperation::open_log, opened.error),
                         failing(opened.error));
  }
  log_file = std::move(opened.value);
  const bool device = log_file->is_character_device();

  const HostResult<std::size_t> written = log_file->write(image.bytes);
  if (!written.ok()) {
    raise_run_time_error(
        run_time_error_for(device ? HostOperation::write_device : HostOperation::write_log,
                           written.error),
        failing(written.error));
  }
  if (written.value < image.bytes.size()) {
    release(log_file);  // a short write releases the file at once
    raise_run_time_error(device ? error_number::device_io_error : error_number::disk_full,
                         failing(std::errc::no_space_on_device));
  }

  const HostError closed = log_file->close();
  log_file.reset();
  if (closed != no_host_error) {
    raise_run_time_error(
        run_time_error_for(device ? HostOperation::write_device : HostOperation::close_log, closed),
        failing(closed));
  }
}

}  // namespace chprg

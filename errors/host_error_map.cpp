#include "errors/host_error_map.h"

#include <algorithm>
#include <cerrno>
#include <span>

#include "errors/error_number.h"

namespace chprg {
namespace {

using std::errc;
namespace n = error_number;

struct Row {
  errc error;
  int number;
};

struct Table {
  HostOperation operation;
  std::span<const Row> rows;
  int otherwise;
};

// A lock held by another program is the sharing violation of the old system.
constexpr errc sharing_violation = errc::operation_would_block;
// A user's disk quota used up is a full disk to the user; std::errc has no name for it.
constexpr errc quota_exceeded = static_cast<errc>(EDQUOT);

constexpr Row open_channel_file_rows[] = {
    {errc::no_such_file_or_directory, n::file_not_found},
    {errc::not_a_directory, n::path_not_found},
    {errc::permission_denied, n::path_file_access_error},
    {errc::operation_not_permitted, n::path_file_access_error},
    {errc::is_a_directory, n::path_file_access_error},
    {sharing_violation, n::permission_denied},
    {errc::too_many_files_open, n::file_not_found},
    {errc::too_many_files_open_in_system, n::file_not_found},
    {errc::too_many_symbolic_link_levels, n::file_not_found},
    {errc::filename_too_long, n::file_not_found},
    {errc::io_error, n::device_io_error},
};

constexpr Row read_channel_file_rows[] = {
    {errc::io_error, n::device_io_error},
    {sharing_violation, n::permission_denied},
};

constexpr Row device_rows[] = {
    {errc::timed_out, n::device_timeout},
};

constexpr Row open_log_rows[] = {
    {errc::no_such_file_or_directory, n::path_not_found},
    {errc::not_a_directory, n::path_not_found},
    {errc::permission_denied, n::path_file_access_error},
    {errc::operation_not_permitted, n::path_file_access_error},
    {errc::is_a_directory, n::path_file_access_error},
    {errc::read_only_file_system, n::permission_denied},  // a write-protected medium
    {errc::text_file_busy, n::permission_denied},
    {sharing_violation, n::permission_denied},
    {errc::no_space_on_device, n::too_many_files},  // no directory entry can be made
    {quota_exceeded, n::too_many_files},
    {errc::io_error, n::device_io_error},
};

constexpr Row write_log_rows[] = {
    {errc::no_space_on_device, n::disk_full},
    {quota_exceeded, n::disk_full},  // the user's share of the disk is full
    {errc::file_too_large, n::disk_full},
    {errc::read_only_file_system, n::permission_denied},
    {sharing_violation, n::permission_denied},
    {errc::io_error, n::device_io_error},
};

constexpr Row open_port_rows[] = {
    {errc::permission_denied, n::permission_denied},
    {errc::operation_not_permitted, n::permission_denied},
    {sharing_violation, n::permission_denied},
    {errc::device_or_resource_busy, n::permission_denied},  // held exclusively (TIOCEXCL)
    {errc::not_enough_memory, n::out_of_memory},
};

constexpr Row send_to_port_rows[] = {
    {errc::timed_out, n::device_timeout},
};

constexpr Table tables[] = {
    {HostOperation::open_channel_file, open_channel_file_rows, n::file_not_found},
    {HostOperation::read_channel_file, read_channel_file_rows, n::path_file_access_error},
    {HostOperation::read_device, device_rows, n::device_io_error},
    {HostOperation::close_channel_file, read_channel_file_rows, n::path_file_access_error},
    {HostOperation::open_log, open_log_rows, n::too_many_files},
    {HostOperation::write_log, write_log_rows, n::path_file_access_error},
    {HostOperation::close_log, write_log_rows, n::path_file_access_error},
    {HostOperation::write_device, device_rows, n::device_io_error},
    // Any other failure to reach the port means there is no such port.
    {HostOperation::open_port, open_port_rows, n::device_unavailable},
    {HostOperation::send_to_port, send_to_port_rows, n::device_io_error},
};

}  // namespace

int run_time_error_for(HostOperation operation, HostError error) {
  const auto table = std::find_if(std::begin(tables), std::end(tables),
                                  [operation](const Table& t) { return t.operation == operation; });
  const auto row = std::find_if(table->rows.begin(), table->rows.end(),
                                [error](const Row& r) { return r.error == error; });
  return row != table->rows.end() ? row->number : table->otherwise;
}

}  // namespace chprg

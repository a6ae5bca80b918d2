#include "platform/windows/windows_host_error.h"

#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace chprg {
namespace {

using std::errc;

struct Row {
  unsigned long code;
  errc error;
};

// The conditions are those the errno of a POSIX host gives for the same
// situation, so that the run-time error tables need no rows of their own.
constexpr Row win32_rows[] = {
    {ERROR_FILE_NOT_FOUND, errc::no_such_file_or_directory},
    {ERROR_PATH_NOT_FOUND, errc::no_such_file_or_directory},
    {ERROR_BAD_NETPATH, errc::no_such_file_or_directory},
    {ERROR_BAD_NET_NAME, errc::no_such_file_or_directory},
    {ERROR_DIRECTORY, errc::not_a_directory},
    {ERROR_ACCESS_DENIED, errc::permission_denied},
    {ERROR_PRIVILEGE_NOT_HELD, errc::operation_not_permitted},
    // Another program holds the file or a range of it: the sharing violation.
    {ERROR_SHARING_VIOLATION, errc::operation_would_block},
    {ERROR_LOCK_VIOLATION, errc::operation_would_block},
    {ERROR_WRITE_PROTECT, errc::read_only_file_system},
    {ERROR_DISK_FULL, errc::no_space_on_device},
    {ERROR_HANDLE_DISK_FULL, errc::no_space_on_device},
    {1295 /* ERROR_DISK_QUOTA_EXCEEDED */, errc::no_space_on_device},
    // No directory entry can be made.
    {ERROR_CANNOT_MAKE, errc::no_space_on_device},
    {ERROR_FILE_TOO_LARGE, errc::file_too_large},
    {ERROR_TOO_MANY_OPEN_FILES, errc::too_many_files_open},
    {ERROR_NOT_ENOUGH_MEMORY, errc::not_enough_memory},
    {ERROR_OUTOFMEMORY, errc::not_enough_memory},
    {ERROR_NO_SYSTEM_RESOURCES, errc::not_enough_memory},
    {ERROR_FILENAME_EXCED_RANGE, errc::filename_too_long},
    {ERROR_INVALID_NAME, errc::no_such_file_or_directory},
    {ERROR_INVALID_DRIVE, errc::no_such_device},
    {ERROR_BAD_UNIT, errc::no_such_device},
    {ERROR_DEV_NOT_EXIST, errc::no_such_device},
    {ERROR_DEVICE_NOT_CONNECTED, errc::no_such_device},
    {ERROR_FILE_EXISTS, errc::file_exists},
    {ERROR_ALREADY_EXISTS, errc::file_exists},
    {ERROR_INVALID_HANDLE, errc::bad_file_descriptor},
    {ERROR_BROKEN_PIPE, errc::broken_pipe},
    {ERROR_NO_DATA, errc::broken_pipe},
    {ERROR_NOT_SUPPORTED, errc::not_supported},
    {ERROR_INVALID_PARAMETER, errc::invalid_argument},
    {ERROR_SEM_TIMEOUT, errc::timed_out},
    {WAIT_TIMEOUT, errc::timed_out},
    {ERROR_NOT_READY, errc::io_error},
    {ERROR_CRC, errc::io_error},
    {ERROR_SECTOR_NOT_FOUND, errc::io_error},
    {ERROR_GEN_FAILURE, errc::io_error},
    {ERROR_IO_DEVICE, errc::io_error},
};

constexpr struct {
  int code;
  errc error;
} winsock_rows[] = {
    {WSAEWOULDBLOCK, errc::operation_would_block},
    {WSAEINPROGRESS, errc::operation_in_progress},
    {WSAEINTR, errc::interrupted},
    {WSAECONNREFUSED, errc::connection_refused},
    {WSAECONNRESET, errc::connection_reset},
    {WSAECONNABORTED, errc::connection_aborted},
    {WSAENETRESET, errc::connection_reset},
    {WSAESHUTDOWN, errc::broken_pipe},
    {WSAENOTCONN, errc::not_connected},
    {WSAETIMEDOUT, errc::timed_out},
    {WSAEHOSTUNREACH, errc::host_unreachable},
    {WSAEHOSTDOWN, errc::host_unreachable},
    {WSAENETUNREACH, errc::network_unreachable},
    {WSAENETDOWN, errc::network_down},
    {WSAEADDRNOTAVAIL, errc::address_not_available},
    {WSAEAFNOSUPPORT, errc::address_family_not_supported},
    {WSAEACCES, errc::permission_denied},
    {WSAENOBUFS, errc::no_buffer_space},
    {WSAEMFILE, errc::too_many_files_open},
    {WSAEINVAL, errc::invalid_argument},
    {WSAHOST_NOT_FOUND, errc::no_such_device_or_address},
    {WSANO_DATA, errc::no_such_device_or_address},
    {WSATRY_AGAIN, errc::no_such_device_or_address},
    {WSANO_RECOVERY, errc::no_such_device_or_address},
    {WSA_NOT_ENOUGH_MEMORY, errc::not_enough_memory},
};

}  // namespace

HostError host_error_from_win32(unsigned long code) {
  const auto row = std::find_if(std::begin(win32_rows), std::end(win32_rows),
                                [code](const Row& r) { return r.code == code; });
  return row != std::end(win32_rows) ? row->error : errc::io_error;
}

HostError host_error_from_winsock(int code) {
  for (const auto& row : winsock_rows) {
    if (row.code == code) return row.error;
  }
  return errc::io_error;
}

HostError last_win32_error() {
  return host_error_from_win32(::GetLastError());
}

std::string_view win32_error_words(HostError error) {
  // The code that stands for the condition: the first row that gives it,
  // but for a failing device, which many codes give.
  unsigned long code = 0;
  if (error == errc::io_error) {
    code = ERROR_IO_DEVICE;
  } else if (const auto row = std::find_if(std::begin(win32_rows), std::end(win32_rows),
                                           [error](const Row& r) { return r.error == error; });
             row != std::end(win32_rows)) {
    code = row->code;
  } else {
    for (const auto& winsock : winsock_rows) {
      if (winsock.error == error) {
        code = static_cast<unsigned long>(winsock.code);
        break;
      }
    }
  }
  thread_local wchar_t wide[512];
  thread_local char words[1024];
  const DWORD length =
      code == 0
          ? 0
          : ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, wide, static_cast<DWORD>(std::size(wide)), nullptr);
  const int bytes = length == 0 ? 0
                                : ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length),
                                                        words, sizeof words - 1, nullptr, nullptr);
  if (bytes <= 0) return std::strerror(static_cast<int>(error));
  std::string_view text(words, static_cast<std::size_t>(bytes));
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace chprg

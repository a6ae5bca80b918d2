#include "platform/windows/windows_file_system.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/windows/windows_host_error.h"
#include "platform/windows/windows_text.h"

namespace chprg {
namespace {

using std::errc;

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

class HandleFile : public File {
 public:
  HandleFile(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {
    const DWORD type = ::GetFileType(handle_);
    character_device_ = type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
    BY_HANDLE_FILE_INFORMATION info{};
    if (type == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle_, &info)) {
      identity_ = identity_of(info);
    }
  }
  ~HandleFile() override { close(); }
  HandleFile(const HandleFile&) = delete;
  HandleFile& operator=(const HandleFile&) = delete;

  HostResult<std::size_t> read(std::span<std::uint8_t> into) override {
    DWORD got = 0;
    if (::ReadFile(handle_, into.data(), static_cast<DWORD>(into.size()), &got, nullptr)) {
      return {got};
    }
    // The writer of a pipe has gone: the end of the data.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return {0};
    return {0, last_win32_error()};
  }

  HostResult<std::size_t> write(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD put = 0;
      if (!::WriteFile(handle_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put,
                       nullptr)) {
        const DWORD code = ::GetLastError();
        const bool full = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
        if (full && done > 0) return {done};  // the medium took only part of the bytes
        return {done, host_error_from_win32(code)};
      }
      if (put == 0) return {done};
      done += put;
    }
    return {done};
  }

  HostError close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return no_host_error;
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!owned_) return no_host_error;
    return ::CloseHandle(handle) ? no_host_error : last_win32_error();
  }

  FileIdentity identity() const override { return identity_; }
  bool is_character_device() const override { return character_device_; }

 private:
  HANDLE handle_;
  bool owned_;
  FileIdentity identity_;
  bool character_device_ = false;
};

HostResult<std::unique_ptr<File>> open_path(const std::string& path, DWORD access,
                                            DWORD disposition) {
  // Others may read the file meanwhile, as the old system's compatibility
  // mode let them; a writer elsewhere is a sharing violation.
  const HANDLE handle = ::CreateFileW(win32_path(path).c_str(), access, FILE_SHARE_READ, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {nullptr, last_win32_error()};
  return {make_handle_file(handle, true)};
}

}  // namespace

std::wstring win32_path(const std::string& host_path) {
  // A UNC or device path has no drive to put in front of it.
  if (host_path.starts_with("//")) {
    std::wstring wide = wide_from_utf8(host_path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
  }
  std::string path = host_path;
  if (path.size() >= 3 && path[0] == '/' && path[2] == ':') {
    path.erase(0, 1);
  } else {
    path.insert(0, "C:");
  }
  if (path.size() == 2) path += '/';  // "D:" alone is D:'s current directory
  std::wstring wide = wide_from_utf8(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

std::size_t WindowsFileSystem::shown_path(std::string_view host_path, std::span<char> out) {
  std::size_t length = 0;
  const auto put = [&](char c) {
    if (length < out.size()) out[length++] = c == '/' ? '\\' : c;
  };
  // The same rules as win32_path(), without its memory.
  if (!host_path.starts_with("//")) {
    if (host_path.size() >= 3 && host_path[0] == '/' && host_path[2] == ':') {
      host_path.remove_prefix(1);
    } else {
      put('C');
      put(':');
    }
  }
  for (const char c : host_path) put(c);
  if (length == 2 && out[1] == ':') put('\\');
  return length;
}

std::string host_path_of(const std::wstring& win32) {
  std::string path = utf8_from_wide(win32);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.size() >= 2 && path[1] == ':') {
    if (path[0] == 'C' || path[0] == 'c') {
      path.erase(0, 2);
    } else {
      path.insert(0, "/");
    }
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? "/" : path;
}

std::unique_ptr<File> make_handle_file(void* handle, bool owned) {
  return std::make_unique<HandleFile>(static_cast<HANDLE>(handle), owned);
}

std::optional<std::string> WindowsFileSystem::current_directory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length);
  }
  // A working directory on a network share (\\server\share) has no drive.
  if (path.size() < 2 || path[1] != L':') return std::nullopt;
  return host_path_of(path);
}

char WindowsFileSystem::current_drive() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, path);
  if (length >= 2 && length < MAX_PATH && path[1] == L':') {
    const wchar_t letter = path[0] >= L'a' && path[0] <= L'z' ? path[0] - L'a' + L'A' : path[0];
    if (letter >= L'A' && letter <= L'Z') return static_cast<char>(letter);
  }
  return 'C';
}

std::optional<std::string> WindowsFileSystem::drive_root(char letter) {
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  if ((::GetLogicalDrives() & (1u << (letter - 'A'))) == 0) return std::nullopt;
  return letter == 'C' ? std::string("/") : std::string("/") + letter + ":";
}

std::optional<std::string> WindowsFileSystem::drive_current_directory(char letter) {
  if (!drive_root(letter)) return std::nullopt;
  // The system keeps a current directory for each drive ("D:" alone).
  const wchar_t drive[] = {static_cast<wchar_t>(letter), L':', L'\0'};
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length =
      ::GetFullPathNameW(drive, static_cast<DWORD>(path.size()), path.data(), nullptr);
  if (length == 0 || length >= path.size()) return std::nullopt;
  path.resize(length);
  return host_path_of(path);
}

std::string WindowsFileSystem::path_of_setting(const std::string& written) {
  if (written.empty()) return written;
  const std::wstring wide = wide_from_utf8(written);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return written;  // left for the open to refuse
    const bool fits = length < full.size();
    full.resize(length);
    if (fits) break;
  }
  return host_path_of(full);
}

bool WindowsFileSystem::same_entry_name(std::string_view a, std::string_view b) {
  const std::wstring wide_a = wide_from_utf8(a);
  const std::wstring wide_b = wide_from_utf8(b);
  return ::CompareStringOrdinal(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                                static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

HostResult<std::vector<std::string>> WindowsFileSystem::list_directory(const std::string& path) {
  std::wstring pattern = win32_path(path);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return {{}};  // an empty root
    return {{}, host_error_from_win32(code)};
  }
  std::vector<std::string> names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(utf8_from_wide(name));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return {std::move(names)};
}

HostResult<EntryInfo> WindowsFileSystem::inspect(const std::string& path) {
  // Opened for no access at all, directories included, to learn what it is.
  const HANDLE handle = ::CreateFileW(win32_path(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {{}, last_win32_error()};
  EntryInfo entry;
  const DWORD type = ::GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  if (type == FILE_TYPE_CHAR) {
    entry.kind = EntryKind::character_device;
  } else if (type == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info)) {
    entry.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory
                                                                         : EntryKind::regular;
    entry.identity = identity_of(info);
  }
  ::CloseHandle(handle);
  return {entry};
}

HostResult<std::unique_ptr<File>> WindowsFileSystem::open_for_reading(const std::string& path) {
  return open_path(path, GENERIC_READ, OPEN_EXISTING);
}

HostResult<std::unique_ptr<File>> WindowsFileSystem::open_for_writing(const std::string& path) {
  return open_path(path, GENERIC_WRITE, CREATE_ALWAYS);
}

HostResult<std::unique_ptr<File>> WindowsFileSystem::open_standard_input() {
  // The console in line mode delivers what the keyboard did: a line at a
  // time, Enter as CR LF, Ctrl-Z as 0x1A.
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return {nullptr, errc::bad_file_descriptor};
  return {make_handle_file(in, false)};
}

}  // namespace chprg

// The browser on Windows: the forwarding page opened by its file type.
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <string>

#include "studio/browser_launch.h"

namespace chprg {

std::optional<std::filesystem::path> open_browser_at(const std::string& url, std::string& error) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) {
    error = "the temporary folder is unknown";
    return std::nullopt;
  }
  // The user's temporary folder is the user's alone; the page's name is new.
  std::filesystem::path file;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    file = std::filesystem::path(folder) /
           ("chprg-studio-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64() + static_cast<ULONGLONG>(attempt)) + ".html");
    handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    error = "cannot create the forwarding page in the temporary folder";
    return std::nullopt;
  }
  const std::string page = forwarding_page(url);
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(handle, page.data(), static_cast<DWORD>(page.size()), &written, nullptr);
  CloseHandle(handle);
  if (!wrote || written != page.size()) {
    error = "cannot write the forwarding page";
    DeleteFileW(file.c_str());
    return std::nullopt;
  }
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    error = "no browser could be started for the page";
    DeleteFileW(file.c_str());
    return std::nullopt;
  }
  return file;
}

}  // namespace chprg

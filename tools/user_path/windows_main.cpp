// chprg-user-path: the installer's and the uninstaller's edit of the user's
// PATH (HKCU\Environment).
//
//   chprg-user-path add FOLDER      FOLDER appended, unless PATH names it
//   chprg-user-path remove FOLDER   every entry naming FOLDER taken out
//
// The value is read and written whole through the registry API, whatever its
// length (an installer's own strings stop at 1024 characters), keeps its type
// (REG_EXPAND_SZ, so that %USERPROFILE% and the like stay variables), and is
// removed when nothing is left of it. Open windows and Explorer are told
// (WM_SETTINGCHANGE), so that a prompt started afterwards finds the tools.
// Exit status: 0 done or nothing to do, 1 the registry refused, 2 wrong
// arguments.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tools/user_path/user_path_list.h"

namespace {

constexpr wchar_t environment_key[] = L"Environment";
constexpr wchar_t path_value[] = L"Path";

struct PathValue {
  bool present = false;
  DWORD type = REG_EXPAND_SZ;
  std::wstring text;
};

int fail(const char* what, LSTATUS status) {
  wchar_t words[512] = L"";
  ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(status), 0, words, static_cast<DWORD>(std::size(words)),
                   nullptr);
  std::fwprintf(stderr, L"chprg-user-path: %hs: %ls\n", what, words);
  return 1;
}

LSTATUS read_path(HKEY key, PathValue& value) {
  for (;;) {
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = ::RegQueryValueExW(key, path_value, nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // no PATH of the user's yet
    if (status != ERROR_SUCCESS) return status;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = ::RegQueryValueExW(key, path_value, nullptr, &type,
                                reinterpret_cast<BYTE*>(text.data()), &got);
    if (status == ERROR_MORE_DATA) continue;  // grown meanwhile
    if (status != ERROR_SUCCESS) return status;
    text.resize(got / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    value = {true, type, std::move(text)};
    return ERROR_SUCCESS;
  }
}

LSTATUS write_path(HKEY key, const PathValue& old, const std::wstring& text) {
  if (text.empty()) {
    return old.present ? ::RegDeleteValueW(key, path_value) : ERROR_SUCCESS;
  }
  return ::RegSetValueExW(key, path_value, 0, old.type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool adding = argc == 3 && std::wcscmp(argv[1], L"add") == 0;
  const bool removing = argc == 3 && std::wcscmp(argv[1], L"remove") == 0;
  if ((!adding && !removing) || argv[2][0] == L'\0' || std::wcschr(argv[2], L';') != nullptr) {
    std::fputs("usage: chprg-user-path add|remove FOLDER\n", stderr);
    return 2;
  }
  const std::wstring folder = argv[2];

  HKEY key = nullptr;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, environment_key, 0, nullptr, 0,
                                     KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return fail("cannot open HKCU\\Environment", status);
  PathValue old;
  status = read_path(key, old);
  if (status != ERROR_SUCCESS) {
    ::RegCloseKey(key);
    return fail("cannot read the user's PATH", status);
  }
  const std::wstring text = adding ? chprg::path_with_folder(old.text, folder)
                                   : chprg::path_without_folder(old.text, folder);
  const bool changed = text != old.text || (!old.present && !text.empty());
  status = changed ? write_path(key, old, text) : ERROR_SUCCESS;
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS) return fail("cannot write the user's PATH", status);
  if (changed) {
    // Explorer reads the environment again; a window that hangs is not waited for.
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                          reinterpret_cast<LPARAM>(environment_key), SMTO_ABORTIFHUNG, 5000,
                          &answer);
  }
  return 0;
}

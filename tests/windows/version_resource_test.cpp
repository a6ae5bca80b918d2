// Every Windows executable of the build carries the version resource and
// the icon that Explorer and Apps & features show, read back through the
// system's own version API.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef CHPRG_WINDOWS_BIN
#error "CHPRG_WINDOWS_BIN names the folder of the executables"
#endif
#ifndef CHPRG_VERSION
#error "CHPRG_VERSION is the project's version"
#endif

namespace {

std::wstring widened(const char* text) {
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

// A string of the English (U.S.), UTF-16 block; empty when it is missing.
std::wstring version_string(const std::vector<char>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!::VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

class VersionResource : public testing::TestWithParam<const char*> {};

TEST_P(VersionResource, NamesTheProductItsVersionAndWhatItDoes) {
  const std::wstring program = widened(GetParam());
  const std::wstring path = widened(CHPRG_WINDOWS_BIN) + L"\\" + program + L".exe";
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_NE(size, 0u) << "no version resource, error " << ::GetLastError();
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  EXPECT_EQ(version_string(info, L"ProductName"), L"chprg");
  EXPECT_EQ(version_string(info, L"ProductVersion"), widened(CHPRG_VERSION));
  EXPECT_EQ(version_string(info, L"FileVersion"), widened(CHPRG_VERSION));
  EXPECT_EQ(version_string(info, L"OriginalFilename"), program + L".exe");
  const std::wstring description = version_string(info, L"FileDescription");
  EXPECT_EQ(description.substr(0, program.size() + 2), program + L": ")
      << "'" << description.c_str();

  // The fixed part, as Explorer's "File version" shows it: 1.0.0.0.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(version, CHPRG_VERSION);

  // The icon: a group of images, the one Explorer takes first.
  const HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(::FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr) << "no icon";
  EXPECT_EQ(::ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0), 1u);
  ::FreeLibrary(module);
}

INSTANTIATE_TEST_SUITE_P(EveryExecutable, VersionResource,
                         testing::Values("chprg1", "chprg2", "chprg3", "chprg-check", "chprg-ports",
                                         "chprg-user-path"
#ifdef CHPRG_HAS_STUDIO
                                         ,
                                         "chprg-studio"
#endif
                                         ));

}  // namespace

// The Windows host's services on a real Win32 API (under Wine in this
// machine's suite): error codes, files and names, COM port names, the clock.
#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "channels/dos_file_name.h"
#include "channels/name_resolver.h"
#include "errors/error_number.h"
#include "errors/host_error_map.h"
#include "platform/port_map.h"
#include "platform/windows/windows_clock.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_host_error.h"
#include "platform/windows/windows_serial_ports.h"
#include "platform/windows/windows_system_services.h"
#include "platform/windows/windows_text.h"
#include "tests/support/run_time_error_assertions.h"

namespace chprg {
namespace {

namespace n = error_number;

// A folder of its own under the temporary folder, the working directory
// while it exists.
class ScratchFolder {
 public:
  ScratchFolder() {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"chprg-test-" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(path_.c_str(), nullptr);
    wchar_t before[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, before);
    before_ = before;
    ::SetCurrentDirectoryW(path_.c_str());
  }
  ~ScratchFolder() {
    ::SetCurrentDirectoryW(before_.c_str());
    for (const wchar_t* name : {L"YAESU.LOG", L"HELD.FRQ"}) {
      ::SetFileAttributesW(file(name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }
  void write(const std::wstring& name, const std::string& bytes) const {
    const HANDLE h = ::CreateFileW(file(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD put = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    ::CloseHandle(h);
  }

 private:
  std::wstring path_;
  std::wstring before_;
};

// Wine's own deviations are named where they show; this tells Wine apart.
bool under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Under Wine the Windows user is the Unix user running it: root here.
bool wine_runs_as_root() {
  const char* user = std::getenv("USERNAME");
  return under_wine() && user != nullptr && std::string(user) == "root";
}

std::string read_all(File& file) {
  std::string text;
  std::uint8_t buffer[256];
  for (;;) {
    const auto got = file.read(buffer);
    if (!got.ok() || got.value == 0) return text;
    text.append(reinterpret_cast<const char*>(buffer), got.value);
  }
}

TEST(WindowsHostError, EachCodeGivesTheRunTimeErrorOfItsOperation) {
  const struct {
    DWORD code;
    HostOperation operation;
    int number;
  } rows[] = {
      {ERROR_SHARING_VIOLATION, HostOperation::open_channel_file, n::permission_denied},
      {ERROR_LOCK_VIOLATION, HostOperation::read_channel_file, n::permission_denied},
      {ERROR_SHARING_VIOLATION, HostOperation::open_log, n::permission_denied},
      {ERROR_ACCESS_DENIED, HostOperation::open_channel_file, n::path_file_access_error},
      {ERROR_ACCESS_DENIED, HostOperation::open_log, n::path_file_access_error},
      {ERROR_FILE_NOT_FOUND, HostOperation::open_channel_file, n::file_not_found},
      {ERROR_TOO_MANY_OPEN_FILES, HostOperation::open_channel_file, n::file_not_found},
      {ERROR_PATH_NOT_FOUND, HostOperation::open_log, n::path_not_found},
      {ERROR_WRITE_PROTECT, HostOperation::open_log, n::permission_denied},
      {ERROR_CANNOT_MAKE, HostOperation::open_log, n::too_many_files},
      {ERROR_DISK_FULL, HostOperation::write_log, n::disk_full},
      {ERROR_HANDLE_DISK_FULL, HostOperation::close_log, n::disk_full},
      {ERROR_CRC, HostOperation::read_channel_file, n::device_io_error},
      // A port held by another program, an absent one, a stuck one.
      {ERROR_ACCESS_DENIED, HostOperation::open_port, n::permission_denied},
      {ERROR_FILE_NOT_FOUND, HostOperation::open_port, n::device_unavailable},
      {ERROR_PATH_NOT_FOUND, HostOperation::open_port, n::device_unavailable},
      {ERROR_SEM_TIMEOUT, HostOperation::send_to_port, n::device_timeout},
      {ERROR_GEN_FAILURE, HostOperation::send_to_port, n::device_io_error},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(run_time_error_for(row.operation, host_error_from_win32(row.code)), row.number);
  }
  EXPECT_EQ(host_error_from_win32(0xDEAD), std::errc::io_error);
  EXPECT_EQ(host_error_from_winsock(WSAECONNREFUSED), std::errc::connection_refused);
}

TEST(WindowsFileSystem, HostPathsAndWin32PathsMapBothWays) {
  EXPECT_EQ(win32_path("/RADIO/DEF.TXT"), L"C:\\RADIO\\DEF.TXT");
  EXPECT_EQ(win32_path("/"), L"C:\\");
  EXPECT_EQ(win32_path("/D:/work/X.FRQ"), L"D:\\work\\X.FRQ");
  EXPECT_EQ(win32_path("/D:"), L"D:\\");
  EXPECT_EQ(host_path_of(L"C:\\Users\\me"), "/Users/me");
  EXPECT_EQ(host_path_of(L"c:\\"), "/");
  EXPECT_EQ(host_path_of(L"D:\\work\\"), "/D:/work");
  EXPECT_EQ(utf8_from_wide(L"Megkezd\u00f4d\u00f6tt"),
            "Megkezd\xC3\xB4"
            "d\xC3\xB6tt");
  EXPECT_EQ(wide_from_utf8("\xC3\xA1"), L"\u00e1");
}

TEST(WindowsFileSystem, PathsAreShownAsWindowsUsersWriteThem) {
  WindowsFileSystem files;
  const struct {
    const char* host;
    const char* shown;
  } cases[] = {
      {"/Z:/tmp/chk/NOFILE.FRQ", "Z:\\tmp\\chk\\NOFILE.FRQ"},
      {"/CHPRG", "C:\\CHPRG"},
      {"/nodir/t.txt", "C:\\nodir\\t.txt"},
      {"/", "C:\\"},
      {"/D:", "D:\\"},
      {"//server/share/X.FRQ", "\\\\server\\share\\X.FRQ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    char out[64];
    EXPECT_EQ(std::string(out, files.shown_path(c.host, out)), c.shown);
    EXPECT_EQ(utf8_from_wide(win32_path(c.host)), c.shown);
  }
  char small[4];
  EXPECT_EQ(std::string(small, files.shown_path("/CHPRG", small)), "C:\\C");  // cut, not overrun
}

TEST(WindowsSystemServices, HostErrorsInWindowsOwnWords) {
  WindowsSystemServices system;
  const struct {
    std::errc error;
    DWORD code;
  } cases[] = {
      {std::errc::connection_reset, WSAECONNRESET},  // a lost network port
      {std::errc::no_such_file_or_directory, ERROR_FILE_NOT_FOUND},
      {std::errc::io_error, ERROR_IO_DEVICE},
      {std::errc::permission_denied, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.error));
    wchar_t words[512];
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         c.code, 0, words, 512, nullptr);
    ASSERT_GT(length, 0u);
    std::string expected = utf8_from_wide(std::wstring(words, length));
    while (!expected.empty() && std::strchr(" .\r\n", expected.back()) != nullptr) {
      expected.pop_back();
    }
    EXPECT_EQ(system.error_words(c.error), expected);
    EXPECT_EQ(system.error_words(c.error).find("Unknown error"), std::string_view::npos);
  }
}

TEST(WindowsSystemServices, OnlyAConsoleOfItsOwnClosesWithTheProcess) {
  EXPECT_TRUE(console_owned_alone(1));   // started from Explorer
  EXPECT_FALSE(console_owned_alone(2));  // from a prompt: cmd.exe is there too
  EXPECT_FALSE(console_owned_alone(3));  // a script's console
  EXPECT_FALSE(console_owned_alone(0));  // no console at all
  WindowsSystemServices system;
  EXPECT_EQ(system.help().default_ports, "COM1 and COM2");
  EXPECT_FALSE(system.help().manual_pages);
  EXPECT_FALSE(system.help().emulator);
}

TEST(WindowsFileSystem, TypedNamesFindTheirFilesWithoutCaseAndByTheShortForm) {
  const ScratchFolder folder;
  folder.write(L"channels.frq", "435.125 435.225\r\n");
  folder.write(L"Frequencies", "long name\r\n");
  WindowsFileSystem files;
  const auto current = files.current_directory();
  ASSERT_TRUE(current.has_value());
  const struct {
    const char* typed;
    const char* content;
  } rows[] = {
      {"CHANNELS.FRQ", "435.125 435.225\r\n"},
      {"channels.frq", "435.125 435.225\r\n"},
      {"FREQUENC.IES", "long name\r\n"},  // the project's own 8.3 form of "Frequencies"
      {"FREQUENCIES", "long name\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    const ResolvedName resolved = resolve_name(files, complete_name(row.typed, current));
    ASSERT_EQ(resolved.resolution, Resolution::entry);
    auto opened = files.open_for_reading(resolved.host_path);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(read_all(*opened.value), row.content);
  }
  EXPECT_EQ(resolve_name(files, complete_name("MISSING.FRQ", current)).resolution,
            Resolution::no_entry);
  EXPECT_EQ(resolve_name(files, complete_name("NOWHERE\\X.FRQ", current)).resolution,
            Resolution::no_directory);
}

TEST(WindowsFileSystem, TheDrivesAreTheSystemsOwn) {
  WindowsFileSystem files;
  EXPECT_EQ(files.drive_root('C'), "/");
  const char current = files.current_drive();
  EXPECT_EQ(files.drive_current_directory(current), files.current_directory());
  // A drive letter the system does not have: the old system's numbers.
  char missing = 'Z';
  while (missing > 'D' && (::GetLogicalDrives() & (1u << (missing - 'A'))) != 0) --missing;
  ASSERT_GT(missing, 'D');
  EXPECT_EQ(files.drive_root(missing), std::nullopt);
  const std::string relative = std::string(1, missing) + ":DEF.TXT";
  const std::string absolute = std::string(1, missing) + ":\\DEF.TXT";
  EXPECT_EQ(testing::run_time_error_of([&] { complete_name(relative, files); }),
            n::device_unavailable);
  EXPECT_EQ(testing::run_time_error_of([&] { complete_name(absolute, files); }), n::path_not_found);
  // Another drive that exists is used as named (Wine gives Z: for /).
  if ((::GetLogicalDrives() & (1u << ('Z' - 'A'))) != 0) {
    EXPECT_EQ(files.drive_root('Z'), "/Z:");
    EXPECT_EQ(complete_name("Z:\\TMP\\DEF.TXT", files).host_base(), "/Z:");
    EXPECT_EQ(complete_name("Z:\\TMP\\DEF.TXT", files).complete_path(), "Z:\\TMP\\DEF.TXT");
    EXPECT_EQ(files.inspect("/Z:/tmp").value.kind, EntryKind::directory);
  }
}

TEST(WindowsFileSystem, OneFileHasOneIdentityWhateverTheName) {
  const ScratchFolder folder;
  folder.write(L"YAESU.LOG", "x");
  WindowsFileSystem files;
  const std::string path = *files.current_directory() + "/YAESU.LOG";
  const std::string other = *files.current_directory() + "/yaesu.log";
  auto a = files.open_for_reading(path);
  auto b = files.open_for_reading(other);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value->identity(), b.value->identity());
  const auto info = files.inspect(other);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.value.kind, EntryKind::regular);
  EXPECT_EQ(info.value.identity, a.value->identity());
  EXPECT_EQ(files.inspect(*files.current_directory()).value.kind, EntryKind::directory);
  EXPECT_FALSE(a.value->is_character_device());
  EXPECT_EQ(a.value->close(), no_host_error);
  EXPECT_EQ(a.value->close(), no_host_error);  // a second close does nothing
}

TEST(WindowsFileSystem, RefusedOpensGiveTheRunTimeErrorsOfTheOldSystem) {
  const ScratchFolder folder;
  WindowsFileSystem files;
  const std::string here = *files.current_directory();

  // Another program holds the file without sharing it.
  folder.write(L"HELD.FRQ", "x");
  const HANDLE held = ::CreateFileW(folder.file(L"HELD.FRQ").c_str(), GENERIC_READ | GENERIC_WRITE,
                                    0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto shared = files.open_for_reading(here + "/HELD.FRQ");
  EXPECT_EQ(run_time_error_for(HostOperation::open_channel_file, shared.error),
            n::permission_denied);
  EXPECT_EQ(
      run_time_error_for(HostOperation::open_log, files.open_for_writing(here + "/HELD.FRQ").error),
      n::permission_denied);
  ::CloseHandle(held);

  // A read-only log, a directory of the log's name, a missing directory.
  folder.write(L"YAESU.LOG", "old");
  ::SetFileAttributesW(folder.file(L"YAESU.LOG").c_str(), FILE_ATTRIBUTE_READONLY);
  const HostError read_only = files.open_for_writing(here + "/YAESU.LOG").error;
  if (read_only == no_host_error && wine_runs_as_root()) {
    // Wine keeps the attribute as the Unix mode, which root writes through.
    std::printf("Wine as root: a read-only file was opened for writing; not checked\n");
  } else {
    EXPECT_EQ(run_time_error_for(HostOperation::open_log, read_only), n::path_file_access_error);
  }
  ::SetFileAttributesW(folder.file(L"YAESU.LOG").c_str(), FILE_ATTRIBUTE_NORMAL);
  ::CreateDirectoryW(folder.file(L"LOGDIR").c_str(), nullptr);
  EXPECT_EQ(
      run_time_error_for(HostOperation::open_log, files.open_for_writing(here + "/LOGDIR").error),
      n::path_file_access_error);
  EXPECT_EQ(run_time_error_for(HostOperation::open_log,
                               files.open_for_writing(here + "/NOWHERE/YAESU.LOG").error),
            n::path_not_found);
  EXPECT_EQ(run_time_error_for(HostOperation::open_channel_file,
                               files.open_for_reading(here + "/MISSING.FRQ").error),
            n::file_not_found);

  // Written and read back byte for byte: no text-mode translation.
  const std::string bytes("\r\n\n\x1A\x00\xFF", 6);
  auto log = files.open_for_writing(here + "/BYTES.BIN");
  ASSERT_TRUE(log.ok());
  const auto put =
      log.value->write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  EXPECT_EQ(put.value, bytes.size());
  EXPECT_EQ(log.value->close(), no_host_error);
  auto back = files.open_for_reading(here + "/BYTES.BIN");
  EXPECT_EQ(read_all(*back.value), bytes);
}

TEST(WindowsSettings, VariablesAndTheirPathsAreReadAsWindowsWritesThem) {
  WindowsSystemServices system;
  ::SetEnvironmentVariableW(L"CHPRG_TEST_SETTING", nullptr);
  EXPECT_EQ(system.variable("CHPRG_TEST_SETTING"), std::nullopt);
  ::SetEnvironmentVariableW(L"CHPRG_TEST_SETTING", L"");
  EXPECT_EQ(system.variable("CHPRG_TEST_SETTING"), std::string());  // set, and empty
  ::SetEnvironmentVariableW(L"CHPRG_TEST_SETTING", L"D:\\r\u00e1di\u00f3\\trace.txt");
  EXPECT_EQ(system.variable("CHPRG_TEST_SETTING"),
            "D:\\r\xC3\xA1"
            "di\xC3\xB3\\trace.txt");
  ::SetEnvironmentVariableW(L"CHPRG_TEST_SETTING", nullptr);

  WindowsFileSystem files;
  EXPECT_EQ(files.path_of_setting("D:\\RADIO\\TRACE.TXT"), "/D:/RADIO/TRACE.TXT");
  EXPECT_EQ(files.path_of_setting("C:\\RADIO\\..\\TRACE.TXT"), "/TRACE.TXT");
  EXPECT_EQ(files.path_of_setting("\\\\server\\share\\TRACE.TXT"), "//server/share/TRACE.TXT");
  EXPECT_EQ(win32_path("//server/share/TRACE.TXT"), L"\\\\server\\share\\TRACE.TXT");
  // A relative name is in the working folder.
  EXPECT_EQ(files.path_of_setting("TRACE.TXT"), *files.current_directory() + "/TRACE.TXT");
}

TEST(WindowsSerialPorts, PortNamesComeFromTheVariablesAsDevicePaths) {
  const struct {
    const char* com1;
    const char* port;
    const char* device;
  } rows[] = {
      {"", "COM1", "\\\\.\\COM1"},
      {"COM7", "COM1", "\\\\.\\COM7"},
      {"com12", "COM1:", "\\\\.\\COM12"},
      {"\\\\.\\COM3", "COM1", "\\\\.\\COM3"},
      {"rfc2217://127.0.0.1:7000", "COM1", "rfc2217://127.0.0.1:7000"},
      {"COM7", "COM2", "\\\\.\\COM2"},
      {"COM7", "LPT1", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.com1);
    ::_putenv_s("CHPRG_COM1", row.com1);
    ::_putenv_s("CHPRG_COM2", "");
    EXPECT_EQ(map_port(row.port).device, row.device);
  }
  // Set and empty, as a script's "set CHPRG_COM1=" cannot make it but a
  // parent process can: refused before anything is opened.
  ::SetEnvironmentVariableW(L"CHPRG_COM2", L"");
  EXPECT_TRUE(map_port("COM2").variable_empty());
  WindowsSerialPorts ports;
  EXPECT_TRUE(ports.describe("COM2").variable_empty);
  EXPECT_EQ(run_time_error_for(HostOperation::open_port, ports.open("COM2", LineSettings{}).error),
            68);
  ::_putenv_s("CHPRG_COM1", "C:\\nonexistent\\chprg-test-COM1");
  ::_putenv_s("CHPRG_COM2", "C:\\nonexistent\\chprg-test-COM2");
}

TEST(WindowsSerialPorts, AnAbsentPortIsDeviceUnavailable) {
  for (const char* path : {"\\\\.\\COM9", "\\\\.\\COM250", "C:\\nonexistent\\chprg-test-COM1"}) {
    SCOPED_TRACE(path);
    const auto opened = open_serial_device(path, LineSettings{});
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(run_time_error_for(HostOperation::open_port, opened.error), n::device_unavailable);
  }
}

TEST(WindowsSerialPorts, AFileIsNoSerialPort) {
  const ScratchFolder folder;
  folder.write(L"NOTAPORT", "x");
  const auto opened = open_serial_device(utf8_from_wide(folder.file(L"NOTAPORT")), LineSettings{});
  EXPECT_EQ(opened.error, std::errc::inappropriate_io_control_operation);
  EXPECT_EQ(run_time_error_for(HostOperation::open_port, opened.error), n::device_unavailable);
}

TEST(WindowsClock, AWaitIsNeverShort) {
  WindowsClock clock;
  std::int64_t before = clock.now_ns();
  for (int i = 0; i < 20; ++i) {
    const std::int64_t deadline = clock.now_ns() + 2'000'000 + i * 50'000;
    clock.wait_until(deadline);
    const std::int64_t now = clock.now_ns();
    EXPECT_GE(now, deadline);
    EXPECT_GE(now, before);  // monotonic
    before = now;
  }
}

}  // namespace
}  // namespace chprg

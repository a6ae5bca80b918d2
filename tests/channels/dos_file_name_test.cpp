#include "channels/dos_file_name.h"

#include <gtest/gtest.h>

#include "errors/run_time_error.h"
#include "tests/support/run_time_error_assertions.h"

namespace chprg {
namespace {

TEST(DosFileName, PartsAreCompletedByTheEightDotThreeRules) {
  const struct {
    const char* part;
    std::optional<std::string> completed;
  } rows[] = {
      {"DEF.TXT", "DEF.TXT"},
      {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},    // eight characters need no point
      {"ABCDEFGHIJ", "ABCDEFGH.IJ"},       // a point behind the eighth
      {"ABCDEFGHIJKLMN", "ABCDEFGH.IJK"},  // ... and the extension cut to three
      {"ABC.FRQX", "ABC.FRQ"},             // extension cut to three
      {"ABCDEFGHI.TXT", std::nullopt},     // the inserted point makes this a second one
      {"A.B.C", std::nullopt},             // a second point
      {"ABC.", "ABC"},                     // a point with nothing behind it
      {"QDT\x8E.FRQ", "QDT\x8E.FRQ"},      // bytes above 0x7F are letters
      {"A B", "A B"},                      // a blank is no bad character
      {"A\tB", std::nullopt},              // below 0x20
      {"A*B", std::nullopt},
      {"A?B", std::nullopt},
      {"A\"B", std::nullopt},
      {"A+B", std::nullopt},
      {"A,B", std::nullopt},
      {"A:B", std::nullopt},
      {"A;B", std::nullopt},
      {"A<B", std::nullopt},
      {"A=B", std::nullopt},
      {"A>B", std::nullopt},
      {"A[B", std::nullopt},
      {"A]B", std::nullopt},
      {"A|B", std::nullopt},
      {"ABC.F*", std::nullopt},  // checked also where it would be dropped
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.part);
    EXPECT_EQ(complete_part(row.part), row.completed);
  }
}

TEST(DosFileName, DeviceNamesNeedTheColonAsFifthCharacter) {
  const struct {
    const char* name;
    DeviceName device;
  } rows[] = {
      {"KYBD:", DeviceName::keyboard}, {"SCRN:", DeviceName::screen},
      {"CONS:", DeviceName::console},  {"COM1:", DeviceName::com1},
      {"COM2:", DeviceName::com2},     {"LPT1:", DeviceName::lpt1},
      {"LPT2:", DeviceName::lpt2},     {"LPT3:", DeviceName::lpt3},
      {"PIPE:", DeviceName::pipe},     {"COM1:9600,N,8,1", DeviceName::com1},
      {"kybd:", DeviceName::keyboard},  // drive and device names know no case
      {"KYBD", DeviceName::none},      {"COM3:", DeviceName::none},
      {"C:KYBD:", DeviceName::none},   {"KYB:", DeviceName::none},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(device_named_by(row.name), row.device);
  }
}

struct Completion {
  std::string path;  // the complete path, or empty
  int error = 0;     // the run-time error, or 0
};

// `current_directory` null: there is none (it was removed under the program).
Completion complete(std::string_view typed, const char* current_directory) {
  try {
    const auto directory =
        current_directory ? std::optional<std::string>(current_directory) : std::nullopt;
    return {complete_name(typed, directory).complete_path()};
  } catch (const RunTimeError& e) {
    return {"", e.number()};
  }
}

TEST(DosFileName, NamesAreCompletedFromTheWorkingDirectoryOfDriveC) {
  const struct {
    const char* typed;
    const char* cwd;
    Completion expected;
  } rows[] = {
      {"DEF.TXT", "/home/user", {"C:\\home\\user\\DEF.TXT"}},
      {"C:DEF.TXT", "/home/user", {"C:\\home\\user\\DEF.TXT"}},
      {"c:DEF.TXT", "/home/user", {"C:\\home\\user\\DEF.TXT"}},
      {"DEF.TXT", "/", {"C:\\DEF.TXT"}},
      // The working directory's own parts are the host's, not 8.3-checked.
      {"DEF.TXT", "/srv/My Radio Files.v2", {"C:\\srv\\My Radio Files.v2\\DEF.TXT"}},
      {"\\RADIO\\DEF.TXT", "/home/user", {"C:\\RADIO\\DEF.TXT"}},
      {"C:/RADIO/DEF.TXT", "/home/user", {"C:\\RADIO\\DEF.TXT"}},
      {"RADIO.LONGER\\ABCDEFGHIJ", "/x", {"C:\\x\\RADIO.LON\\ABCDEFGH.IJ"}},
      {"ABC.FRQX", "/x", {"C:\\x\\ABC.FRQ"}},
      // "." and ".." are resolved on the name, into the working directory too.
      {"..\\DEF.TXT", "/home/user", {"C:\\home\\DEF.TXT"}},
      {".\\A\\..\\DEF.TXT", "/home/user", {"C:\\home\\user\\DEF.TXT"}},
      {"..\\..\\DEF.TXT", "/home/user", {"C:\\DEF.TXT"}},
      {"..\\..\\..\\DEF.TXT", "/home/user", {"", 64}},  // above the root
      {"\\..\\DEF.TXT", "/home/user", {"", 64}},
      // A name may end at a directory; opening it is refused later.
      {"RADIO\\", "/x", {"C:\\x\\RADIO"}},
      {"..", "/x", {"C:\\"}},
      {"C:\\", "/x", {"C:\\"}},
      // Malformed names.
      {"ABCDEFGHI.TXT", "/x", {"", 64}},
      {"A*.TXT", "/x", {"", 64}},
      {"RA?IO\\DEF.TXT", "/x", {"", 64}},
      {"AB:C", "/x", {"", 64}},  // a colon not behind a drive letter
      {"1:DEF.TXT", "/x", {"", 64}},
      {"COM3:", "/x", {"", 64}},
      {"", "/x", {"", 64}},
      {"C:", "/x", {"", 64}},
      {"RADIO\\\\DEF.TXT", "/x", {"", 64}},  // an empty part
      // Other drives do not exist.
      {"D:DEF.TXT", "/x", {"", 68}},
      {"A:DEF.TXT", "/x", {"", 68}},
      {"D:A*B", "/x", {"", 68}},  // the drive is asked for before the name is checked
      {"D:\\DEF.TXT", "/x", {"", 76}},
      {"D:\\A*B", "/x", {"", 64}},  // ... and the name is checked before the path is sought
      // Without a working directory only a name from the root has a path.
      {"DEF.TXT", nullptr, {"", 76}},
      {"C:DEF.TXT", nullptr, {"", 76}},
      {"A*B", nullptr, {"", 64}},
      {"\\RADIO\\DEF.TXT", nullptr, {"C:\\RADIO\\DEF.TXT"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.typed) + " in " + (row.cwd ? row.cwd : "no directory"));
    const Completion got = complete(row.typed, row.cwd);
    EXPECT_EQ(got.error, row.expected.error);
    EXPECT_EQ(got.path, row.expected.path);
  }
}

// A host with drive letters: C: at the host's root, D: at "/D:", each with
// its own current directory; the current drive as the test sets it.
class TwoDrives : public FileSystem {
 public:
  explicit TwoDrives(char current) : current_(current) {}
  std::optional<std::string> current_directory() override {
    return drive_current_directory(current_);
  }
  char current_drive() override { return current_; }
  std::optional<std::string> drive_root(char letter) override {
    if (letter == 'C') return "/";
    if (letter == 'D') return "/D:";
    return std::nullopt;
  }
  std::optional<std::string> drive_current_directory(char letter) override {
    if (letter == 'C') return "/home/user";
    if (letter == 'D') return "/D:/work";
    return std::nullopt;
  }
  HostResult<std::vector<std::string>> list_directory(const std::string&) override {
    return {{}, std::errc::not_supported};
  }
  HostResult<EntryInfo> inspect(const std::string&) override {
    return {{}, std::errc::not_supported};
  }
  HostResult<std::unique_ptr<File>> open_for_reading(const std::string&) override {
    return {nullptr, std::errc::not_supported};
  }
  HostResult<std::unique_ptr<File>> open_for_writing(const std::string&) override {
    return {nullptr, std::errc::not_supported};
  }
  HostResult<std::unique_ptr<File>> open_standard_input() override {
    return {nullptr, std::errc::not_supported};
  }

 private:
  char current_;
};

TEST(DosFileName, ADriveTheHostHasIsUsedAsNamedWithItsOwnCurrentDirectory) {
  const struct {
    char current;
    const char* typed;
    Completion expected;
    const char* host_base;
  } rows[] = {
      {'C', "DEF.TXT", {"C:\\home\\user\\DEF.TXT"}, "/home/user"},
      {'C', "D:DEF.TXT", {"D:\\work\\DEF.TXT"}, "/D:/work"},
      {'C', "d:\\RADIO\\DEF.TXT", {"D:\\RADIO\\DEF.TXT"}, "/D:"},
      {'C', "D:\\", {"D:\\"}, "/D:"},
      {'C', "D:..\\DEF.TXT", {"D:\\DEF.TXT"}, "/D:"},
      {'C', "D:..\\..\\DEF.TXT", {"", 64}, ""},  // above D:'s root
      {'C', "D:\\..\\DEF.TXT", {"", 64}, ""},
      {'C', "E:DEF.TXT", {"", 68}, ""},  // a drive the host does not have
      {'C', "E:\\DEF.TXT", {"", 76}, ""},
      // On D: a name without a drive is on D:; C: keeps its own directory.
      {'D', "DEF.TXT", {"D:\\work\\DEF.TXT"}, "/D:/work"},
      {'D', "\\RADIO\\DEF.TXT", {"D:\\RADIO\\DEF.TXT"}, "/D:"},
      {'D', "C:DEF.TXT", {"C:\\home\\user\\DEF.TXT"}, "/home/user"},
      {'D', "C:\\DEF.TXT", {"C:\\DEF.TXT"}, "/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.typed) + " on " + row.current);
    TwoDrives files(row.current);
    std::string path;
    std::string base;
    const int error = testing::run_time_error_of([&] {
      const CompletedName name = complete_name(row.typed, files);
      path = name.complete_path();
      base = name.host_base();
    });
    EXPECT_EQ(error, row.expected.error);
    EXPECT_EQ(path, row.expected.path);
    EXPECT_EQ(base, row.host_base);
  }
}

TEST(DosFileName, KeepsHostAndTypedPartsApart) {
  const CompletedName name = complete_name("..\\RADIO\\DEF.TXT", "/home/user");
  EXPECT_EQ(name.device, DeviceName::none);
  EXPECT_EQ(name.host_parts, std::vector<std::string>{"home"});
  EXPECT_EQ(name.typed_parts, (std::vector<std::string>{"RADIO", "DEF.TXT"}));
  EXPECT_EQ(name.host_base(), "/home");
  EXPECT_EQ(complete_name("\\DEF.TXT", "/home/user").host_base(), "/");
  EXPECT_EQ(complete_name("KYBD:", "/home/user").device, DeviceName::keyboard);
}

}  // namespace
}  // namespace chprg

#include "channels/channel_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "errors/run_time_error.h"
#include "platform/posix/posix_file_system.h"
#include "tests/support/file_system_in.h"
#include "tests/support/run_time_error_assertions.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/scripted_file.h"
#include "tests/support/scripted_serial_port.h"

namespace chprg {
namespace {

using testing::ScratchDirectory;
using testing::ScriptedFile;

ChannelFile over(std::unique_ptr<ScriptedFile> file,
                 std::size_t buffer_size = ChannelFile::default_buffer_size) {
  const bool device = file->is_character_device();
  return ChannelFile(std::move(file), device, "", "", buffer_size);
}

ChannelFile over(std::string bytes, std::size_t buffer_size = ChannelFile::default_buffer_size) {
  return over(std::make_unique<ScriptedFile>(std::move(bytes)), buffer_size);
}

// Every field up to the end of data, as read_channels() asks for them, and
// the run-time error that ended the reading (0 for none).
struct Fields {
  std::vector<std::string> values;
  int error = 0;
};

Fields read_all(ChannelFile& file) {
  Fields fields;
  try {
    while (!at_end(file)) fields.values.push_back(read_field(file));
  } catch (const RunTimeError& e) {
    fields.error = e.number();
  }
  return fields;
}

using Values = std::vector<std::string>;

const struct FieldCase {
  const char* what;
  std::string bytes;
  Values values;
  int error = 0;
} field_cases[] = {
    {"empty file", "", {}},
    {"0x1A first: nothing behind it is read",
     "\x1A"
     "435.125 435.225\r\n",
     {}},
    {"0x1A inside a line ends the data", "A B C\x1A D\r\n", {"A B C"}},
    {"comment lines", ";one\r\n;two\r\n", {";one", ";two"}},
    {"blanks and TABs in front of a comment", "  \t ;one\r\n", {";one"}},
    {"a comment ends at its comma", ";one, 435.125 435.225\r\n", {";one", "435.125 435.225"}},
    {"two texts split by a comma", "435.125,435.225\r\n", {"435.125", "435.225"}},
    {"... with blanks around it", "435.125 , 435.225\r\n", {"435.125", "435.225"}},
    {"two texts split by a TAB stay one", "435.125\t435.225\r\n", {"435.125\t435.225"}},
    {"TABs behind the text stay", "AB \t \r\n", {"AB \t"}},
    {"CR LF, lone CR, CR last", "A\r\nB\rC\r", {"A", "B", "C"}},
    {"last line without line end", "A\r\nB", {"A", "B"}},
    {"LF-only lines run together",
     "435.125 435.225\n435.150 435.250\n",
     {"435.125 435.225435.150 435.250"}},
    {"LF CR inside a field is dropped", "AB\n\rCD\r\n", {"ABCD"}},
    {"a run of LFs and one CR are dropped", "AB\n\n\n\rCD", {"ABCD"}},
    {"the second CR behind a LF ends the line", "AB\n\r\rCD", {"AB", "CD"}},
    {"empty lines and lines of blanks", "\r\n   \r\n\r\nA", {"", "", "", "A"}},
    {"two commas, and a comma before a line end", "A,,B,\r\nC", {"A", "", "B", "", "C"}},
    {"NULs are dropped",
     std::string("43\0"
                 "5.125 \0"
                 "435.225\r\n",
                 18),
     {"435.125 435.225"}},
    {"blanks alone after the last line end", "A\r\n   ", {"A"}, 62},
    {"blanks alone after a comma", "A,  ", {"A"}, 62},
    {"blanks alone in front of 0x1A", "A\r\n  \x1A tail", {"A"}, 62},
    {"blanks alone in the file", "   ", {}, 62},
    {"a TAB there is an empty field", "A\r\n \t", {"A", ""}},
    {"a LF there is an empty field", "A\r\n \n", {"A", ""}},
    {"blanks behind the text of a last line", "A   ", {"A"}},
    {"a quoted field keeps commas and blanks", "\"  a, b  \"\r\nX", {"  a, b  ", "X"}},
    {"blanks and a comma behind the closing quote", " \"x\"   ,y\r\n", {"x", "y"}},
    {"a byte behind the closing quote begins the next field", "\"x\"z\r\n", {"x", "z"}},
    {"a quoted field keeps line ends", "\"ab\r\ncd\"\r\n", {"ab\r\ncd"}},
    {"NULs are dropped inside quotes", std::string("\"a\0b\"", 5), {"ab"}},
    {"an unclosed quote takes the rest", "\"ab\r\ncd,ef\r\n", {"ab\r\ncd,ef\r\n"}},
    {"a quote behind a leading TAB", "\t\"a b\" c\r\n", {"a b"}},
    {"a quote inside a text stays", "ab\"cd\r\n", {"ab\"cd"}},
    {"a quoted comment", "\";x\"\r\n", {";x"}},
};

TEST(ChannelFileFields, ReadAsTheFieldRulesSay) {
  for (const FieldCase& row : field_cases) {
    SCOPED_TRACE(row.what);
    ChannelFile file = over(row.bytes);
    const Fields got = read_all(file);
    EXPECT_EQ(got.values, row.values);
    EXPECT_EQ(got.error, row.error);
  }
}

TEST(ChannelFileFields, BufferAndReadSizesChangeNothing) {
  for (const std::size_t buffer_size : {1, 2, 3, 7}) {
    for (const FieldCase& row : field_cases) {
      SCOPED_TRACE(std::string(row.what) + ", buffer " + std::to_string(buffer_size));
      ChannelFile file = over(row.bytes, buffer_size);
      const Fields got = read_all(file);
      EXPECT_EQ(got.values, row.values);
      EXPECT_EQ(got.error, row.error);
    }
  }
  for (const FieldCase& row : field_cases) {
    SCOPED_TRACE(std::string(row.what) + ", one byte per read");
    auto source = std::make_unique<ScriptedFile>(row.bytes);
    source->at_most(1);
    ChannelFile file = over(std::move(source));
    const Fields got = read_all(file);
    EXPECT_EQ(got.values, row.values);
    EXPECT_EQ(got.error, row.error);
  }
}

TEST(ChannelFileBytes, AtEndLeavesTheByteAndTheLatchHolds) {
  auto source = std::make_unique<ScriptedFile>(
      "A\x1A"
      "B");
  ScriptedFile* bytes = source.get();
  ChannelFile file = over(std::move(source), 1);
  EXPECT_FALSE(at_end(file));
  EXPECT_FALSE(at_end(file));
  EXPECT_EQ(file.take(), std::uint8_t{'A'});
  EXPECT_TRUE(at_end(file));
  const int reads = bytes->read_count();
  EXPECT_EQ(file.take(), std::nullopt);
  EXPECT_TRUE(at_end(file));
  EXPECT_EQ(bytes->read_count(), reads);  // latched: the file is not asked again
  EXPECT_EQ(bytes->offset(), 2u);         // "B" was never read
}

TEST(ChannelFileBytes, PositionsCountBytesAndLines) {
  ChannelFile file = over("ab\r\ncd\ref\ngh");
  const auto position_of_next_field = [&file] {
    const FilePosition where = file.position();
    read_field(file);
    return where;
  };
  EXPECT_EQ(position_of_next_field(), (FilePosition{0, 1}));
  EXPECT_EQ(position_of_next_field(), (FilePosition{4, 2}));
  EXPECT_EQ(position_of_next_field(), (FilePosition{7, 3}));  // "ef\ngh" is one field
  EXPECT_TRUE(at_end(file));
  EXPECT_EQ(file.position(), (FilePosition{12, 4}));
}

TEST(ChannelFileFields, AFieldMayUseTheWholeTextBudgetButNoMore) {
  for (const bool quoted : {false, true}) {
    SCOPED_TRACE(quoted ? "quoted" : "unquoted");
    // The opening quote counts as text of a quoted field.
    const std::string opening = quoted ? "\"" : "";
    const std::string largest(field_text_budget - opening.size(), 'A');
    ChannelFile fits = over(opening + largest + (quoted ? "\"" : "") + "\r\nB");
    EXPECT_EQ(read_field(fits), largest);
    EXPECT_EQ(read_field(fits), "B");

    ChannelFile too_long = over(opening + largest + "A\r\n");
    const Fields got = read_all(too_long);
    EXPECT_EQ(got.error, 14);
  }
  // NULs and dropped LFs take no text memory.
  ChannelFile dropped =
      over(std::string(field_text_budget, '\0') + std::string(field_text_budget, '\n') + "AB");
  EXPECT_EQ(read_field(dropped), "AB");
}

TEST(ChannelFileReadErrors, CountOnlyForTheByteWanted) {
  const struct {
    const char* what;
    std::string bytes;
    std::size_t damaged_from;
    Values values;
    int error;
  } rows[] = {
      {"damage behind 0x1A",
       "A B\r\n\x1A"
       "tail",
       6,
       {"A B"},
       0},
      {"damage right behind the byte at_end looks at", "A B\r\nC", 5, {"A B"}, 57},
      {"damage in the first byte", "A B\r\n", 0, {}, 57},
      {"damage inside a field", "A B\r\nCDE", 6, {"A B"}, 57},
  };
  for (const auto& row : rows) {
    for (const std::size_t buffer_size : {std::size_t{1}, ChannelFile::default_buffer_size}) {
      SCOPED_TRACE(std::string(row.what) + ", buffer " + std::to_string(buffer_size));
      auto source = std::make_unique<ScriptedFile>(row.bytes);
      source->damaged_from(row.damaged_from);
      ChannelFile file = over(std::move(source), buffer_size);
      const Fields got = read_all(file);
      EXPECT_EQ(got.values, row.values);
      EXPECT_EQ(got.error, row.error);
    }
  }
}

TEST(ChannelFileReadErrors, MapByTheReadingTables) {
  const struct {
    HostError error;
    bool device;
    int number;
  } rows[] = {
      {std::errc::io_error, false, 57},
      {std::errc::permission_denied, false, 75},
      {std::errc::operation_would_block, false, 70},  // another program's lock
      {std::errc::invalid_argument, false, 75},
      {std::errc::io_error, true, 57},
      {std::errc::invalid_argument, true, 57},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::make_error_code(row.error).message() + (row.device ? ", device" : ""));
    auto source = std::make_unique<ScriptedFile>("A B\r\n");
    source->damaged_from(0, row.error);
    if (row.device) source->as_device();
    ChannelFile file = over(std::move(source));
    EXPECT_EQ(read_all(file).error, row.number);
  }
}

TEST(ChannelFileReadErrors, AreReportedAtTheReadingStatement) {
  // The same damage met by at_end() and by read_field(): two statements.
  const auto where_failing = [](std::size_t damaged_from, bool by_at_end) {
    auto source = std::make_unique<ScriptedFile>("A B\r\nCDE");
    source->damaged_from(damaged_from);
    ChannelFile file = over(std::move(source), 1);
    return testing::failure_location_of([&] {
      read_field(file);
      if (by_at_end) at_end(file);
      read_field(file);
    });
  };
  const FailureLocation at_end_failing = where_failing(5, true);
  const FailureLocation field_failing = where_failing(6, false);
  EXPECT_NE(at_end_failing.position, 0);
  EXPECT_NE(field_failing.position, 0);
  EXPECT_NE(at_end_failing.position, field_failing.position);
}

TEST(ChannelFileClose, ReleasesOnceAndReportsARefusal) {
  ChannelFile file = over("A");
  close_channel_file(file);
  EXPECT_FALSE(file.is_open());
  close_channel_file(file);  // already closed: nothing
  ChannelFile never_opened;
  close_channel_file(never_opened);
  EXPECT_RUN_TIME_ERROR(file.take(), 52);  // a closed file gives no byte

  for (const bool device : {false, true}) {
    auto refusing = std::make_unique<ScriptedFile>("A");
    refusing->closing_with(std::errc::io_error);
    if (device) refusing->as_device();
    ChannelFile closing = over(std::move(refusing));
    EXPECT_RUN_TIME_ERROR(close_channel_file(closing), 57);
    EXPECT_FALSE(closing.is_open());  // released all the same
  }
}

class ChannelFileOpening : public ::testing::Test {
 protected:
  ChannelFileOpening() : files(scratch.path()) {
    scratch.write("def.txt", "435.125 435.225\r\n");
    ::mkdir(scratch.file("Documents").c_str(), 0755);
    ::symlink("missing.frq", scratch.file("dangle.frq").c_str());
  }

  int error_opening(std::string_view name) {
    return chprg::testing::run_time_error_of([&] { open_channel_file(name, files, ports); });
  }

  ScratchDirectory scratch;
  testing::FileSystemIn files;
  testing::ScriptedSerialPorts ports;
};

TEST_F(ChannelFileOpening, OpensTheMatchingHostFile) {
  ChannelFile file = open_channel_file("DEF.TXT", files, ports);
  EXPECT_EQ(file.host_path(), scratch.file("def.txt"));
  EXPECT_FALSE(file.is_device());
  EXPECT_EQ(read_field(file), "435.125 435.225");
  EXPECT_TRUE(at_end(file));
  struct stat st {};
  ASSERT_EQ(::stat(scratch.file("def.txt").c_str(), &st), 0);
  EXPECT_EQ(file.identity(), (FileIdentity{st.st_dev, st.st_ino}));
  close_channel_file(file);
}

TEST_F(ChannelFileOpening, RefusesWithTheOpeningTable) {
  const struct {
    const char* name;
    int error;
  } rows[] = {
      {"NOFILE.TXT", 53},
      {"DANGLE.FRQ", 53},  // a link to nothing
      {"NODIR\\DEF.TXT", 76},
      {"DEF.TXT\\X", 76},  // a file is no directory
      {"DEF.TXT\\", 76},
      {"DEF.TXT\\.", 76},
      {"DOCUMENTS", 75},  // a directory: refused at the open, not at the first read
      {"DOCUMENT.S\\", 75},
      {"..", 75},
      {"ABCDEFGHI.TXT", 64},
      {"A*B", 64},
      {"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\X", 64},
      {"D:DEF.TXT", 68},
      {"D:\\DEF.TXT", 76},
      {"SCRN:", 54},
      {"CONS:", 54},
      {"LPT1:", 54},
      {"LPT2:", 54},
      {"LPT3:", 54},
      {"PIPE:", 68},
      {"COM2:", 68},  // no such port
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(error_opening(row.name), row.error);
  }
}

TEST_F(ChannelFileOpening, DeviceNamesReadTheirDevices) {
  files.standard_input = "435.125 435.225\r\n";
  ChannelFile keyboard = open_channel_file("KYBD:", files, ports);
  EXPECT_TRUE(keyboard.is_device());
  EXPECT_EQ(keyboard.host_path(), "");
  EXPECT_EQ(read_field(keyboard), "435.125 435.225");

  ports.readable["COM1"] = "COM1 DATA";
  ChannelFile port = open_channel_file("COM1:", files, ports);
  EXPECT_TRUE(port.is_device());
  EXPECT_EQ(read_field(port), "COM1 DATA");
  EXPECT_EQ(ports.opened_for_reading, std::vector<std::string>{"COM1"});
}

// Runs `body` as the unprivileged user nobody; its result is the exit status.
int as_nobody(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(200);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ChannelFileOpening, AccessRefusedByTheHostIs75) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  scratch.write("secret.frq", "435.125 435.225\r\n");
  ::chmod(scratch.file("secret.frq").c_str(), 0600);
  ::mkdir(scratch.file("locked").c_str(), 0700);
  scratch.write("locked/def.txt", "");
  for (const char* name : {"SECRET.FRQ", "LOCKED\\DEF.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(as_nobody([&] { return error_opening(name); }), 75);
  }
  EXPECT_EQ(as_nobody([&] { return error_opening("DEF.TXT"); }), 0);  // the others still open
}

}  // namespace
}  // namespace chprg

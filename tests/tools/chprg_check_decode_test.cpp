// chprg-check --decode as an operator runs it on the logs chprg1 wrote and
// on damaged ones, and its channel files through chprg1 again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ports_for_tests.h"
#include "tests/support/program_runner.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_directory.h"

namespace chprg {
namespace {

using testing::ProgramInvocation;
using testing::ProgramOutcome;
using testing::ScratchDirectory;

// The YAESU.LOG that chprg1 writes for `channel_file` in `folder`.
std::string log_of(const ScratchDirectory& folder, const std::string& channel_file) {
  folder.write("IN.FRQ", channel_file);
  testing::PseudoTerminal port;
  ProgramInvocation program;
  program.program = "chprg1";
  program.arguments = {"IN.FRQ"};
  program.working_directory = folder.path();
  program.environment = port.as("COM1");
  EXPECT_EQ(testing::run_program_piped(program).exit_status, 0);
  return folder.read("YAESU.LOG");
}

ProgramOutcome decode(const ScratchDirectory& folder, std::vector<std::string> options) {
  ProgramInvocation check;
  check.program = "chprg-check";
  check.arguments = {"--decode", "IMAGE.BIN"};
  check.arguments.insert(check.arguments.end(), options.begin(), options.end());
  check.working_directory = folder.path();
  check.error_file = folder.file("errors.txt");
  return testing::run_program_piped(check);
}

TEST(ChprgCheckDecode, ALogOfChprg1IsShownAndWrittenBackAsAChannelFileThatGivesItAgain) {
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += std::to_string(430000 + 1250 * i) + " 440.000\r\n";
  const struct {
    const char* what;
    std::string channel_file;
    std::vector<std::string> table_lines;
  } cases[] = {
      {"no channel", "; nothing\r\n", {"  channel 1: empty", "  channel 8: empty"}},
      {"two channels, one between whole kHz",
       "435.125 435.225\r\n439987.5 430.000\r\n",
       {"  channel 1: 435.125 MHz  435.225 MHz  (0xBE65 0xBE5D)",
        "  channel 2: 439.988 MHz  430.000 MHz  (0xBCE0 0xBFFF)", "  channel 3: empty"}},
      {"all eight",
       eight,
       {"  channel 1: 430.000 MHz  440.000 MHz  (0xBFFF 0xBCDF)",
        "  channel 8: 438.750 MHz  440.000 MHz  (0xBD43 0xBCDF)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory folder;
    const std::string log = log_of(folder, c.channel_file);
    folder.write("IMAGE.BIN", log);

    const ProgramOutcome shown = decode(folder, {});
    EXPECT_EQ(shown.exit_status, 0) << shown.output;
    EXPECT_EQ(shown.output.rfind("IMAGE.BIN: memory image of 510 bytes\n", 0), 0u);
    for (const std::string& line : c.table_lines) {
      EXPECT_NE(shown.output.find(line + "\n"), std::string::npos) << line << "\n" << shown.output;
    }
    EXPECT_NE(shown.output.find("IMAGE.BIN: as the programs write it\n"), std::string::npos);

    const ProgramOutcome written = decode(folder, {"--channel-file"});
    EXPECT_EQ(written.exit_status, 0) << folder.read("errors.txt");
    EXPECT_EQ(folder.read("errors.txt"), "");
    EXPECT_NE(written.output.find("\r\n"), std::string::npos);
    EXPECT_EQ(written.output.find('\n'), written.output.find("\r\n") + 1) << "CR LF line ends";
    EXPECT_EQ(log_of(folder, written.output), log) << written.output;
  }
}

TEST(ChprgCheckDecode, EveryDifferenceFromWhatTheProgramsWriteIsNamedAndExitsOne) {
  ScratchDirectory folder;
  const std::string log = log_of(folder, "435.125 435.225\r\n438.500 430.900\r\n");
  const auto with = [&](std::size_t offset, char value) {
    std::string image = log;
    image[offset] = value;
    return image;
  };
  std::string gap = log;
  gap.replace(144, 6, gap.substr(80, 6));  // channel 3 as channel 2, then channel 2 emptied
  gap.replace(80, 6, std::string(6, '\0'));
  const struct {
    const char* what;
    std::string image;
    std::string line;
  } cases[] = {
      {"a fixed byte", with(125, '\0'),
       "IMAGE.BIN: offset 125 (0x07D): 0x00, the programs write 0xFF (fixed byte)"},
      {"a padding byte", with(300, '\x12'),
       "IMAGE.BIN: offset 300 (0x12C): 0x12, the programs write 0x00 (padding)"},
      {"a record trailer", with(25, '\x40'),
       "IMAGE.BIN: offset 25 (0x019): 0x40, the programs write 0x3F (record trailer)"},
      {"a code outside the band", with(21, '\0').replace(20, 1, "\xBC"),
       "IMAGE.BIN: channel 1: code 0xBC00 0xBE5D: the programs write only 0xBCDF to 0xBFFF "
       "(430.000 to 440.000 MHz)"},
      {"a channel behind an empty slot", gap,
       "IMAGE.BIN: channel 3 is stored behind the empty channel 2: the programs fill the slots "
       "in order"},
      {"cut off", log.substr(0, 509), "IMAGE.BIN: the image is cut off: 509 of 510 bytes"},
      {"two bytes too many", log + "\r\n", "IMAGE.BIN: 2 bytes follow the 510 of an image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    folder.write("IMAGE.BIN", c.image);
    const ProgramOutcome shown = decode(folder, {});
    EXPECT_EQ(shown.exit_status, 1) << shown.output;
    EXPECT_NE(shown.output.find(c.line + "\n"), std::string::npos) << shown.output;

    // The channel file carries what it can, and says what it cannot.
    const ProgramOutcome written = decode(folder, {"--channel-file"});
    EXPECT_EQ(written.exit_status, 1);
    EXPECT_NE(folder.read("errors.txt").find("IMAGE.BIN: warning: "), std::string::npos);
    EXPECT_EQ(written.output.rfind("; channels of IMAGE.BIN", 0), 0u) << written.output;
  }
}

TEST(ChprgCheckDecode, AnImageThatCannotBeReadExitsTwo) {
  ScratchDirectory folder;
  for (const bool exists : {false, true}) {
    if (exists) folder.write("IMAGE.BIN", "");
    for (const auto& options : {std::vector<std::string>{}, {"--channel-file"}}) {
      const ProgramOutcome run = decode(folder, options);
      EXPECT_EQ(run.exit_status, 2) << exists;
    }
  }
}

}  // namespace
}  // namespace chprg

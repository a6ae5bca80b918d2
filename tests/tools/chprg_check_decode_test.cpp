// chprg-check --decode as an operator runs it on the logs chprg1 wrote and
// on damaged ones, and its channel files through chprg1 again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include <string>
#include <vector>

#include "tests/support/ports_for_tests.h"
#include "tests/support/program_runner.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/sanitized_build.h"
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

// Standard input, or standard output, of the child becomes `path`.
std::function<bool()> redirect(int descriptor, std::string path, int flags) {
  return [descriptor, path = std::move(path), flags] {
    const int opened = ::open(path.c_str(), flags);
    return opened >= 0 && ::dup2(opened, descriptor) == descriptor;
  };
}

TEST(ChprgCheckDecode, WhatIsNoImageExitsTwoWithoutASignalAndSaysWhy) {
  ScratchDirectory folder;
  folder.write("EMPTY.BIN", "");
  folder.write("QDT4261.FRQ", "; my channels\r\n435.125 435.225\r\n\t438.650 431.050\n");
  folder.write("LONG.BIN", std::string(10000, '\0'));
  ASSERT_EQ(::mkdir(folder.file("FOLDER").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(folder.file("FIFO").c_str(), 0600), 0);  // never a writer
  const struct {
    const char* what;
    std::string image;
    std::string says;
    std::function<bool()> before_exec = {};
  } cases[] = {
      {"a missing file", "MISSING.BIN", "cannot read MISSING.BIN: No such file or directory"},
      {"an empty file", "EMPTY.BIN", "EMPTY.BIN: error: the file is empty: no memory image"},
      {"a folder", "FOLDER", "cannot read FOLDER: Is a directory"},
      {"a folder on standard input", "-", "cannot read standard input: Is a directory",
       redirect(0, folder.path(), O_RDONLY | O_DIRECTORY)},
      {"a FIFO without a writer", "FIFO", "FIFO: error: the file is empty: no memory image"},
      {"a channel file", "QDT4261.FRQ",
       "QDT4261.FRQ: error: the file is text, not a memory image; chprg-check QDT4261.FRQ shows "
       "what the programs make of it as a channel file"},
      {"a file longer than an image and a page", "LONG.BIN",
       "LONG.BIN: error: the file is longer than an image (10000 bytes, an image has 510): not a "
       "memory image"},
      {"an endless device", "/dev/zero",
       "/dev/zero: error: the file is longer than an image (more than 4606 bytes, an image has "
       "510): not a memory image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool channel_file : {false, true}) {
      ProgramInvocation check;
      check.program = "chprg-check";
      check.arguments = {"--decode", c.image};
      if (channel_file) check.arguments.push_back("--channel-file");
      check.working_directory = folder.path();
      check.error_file = folder.file("errors.txt");
      check.before_exec = c.before_exec;
      check.time_limit = std::chrono::seconds(10);
      const ProgramOutcome run = testing::run_program_piped(check);
      EXPECT_TRUE(run.exited) << run.signal_number;
      EXPECT_EQ(run.exit_status, 2);
      // The report goes to standard output, or to standard error beside a
      // channel file, which then stays empty.
      const bool on_errors = channel_file || c.says.find("cannot read") != std::string::npos;
      const std::string said = on_errors ? folder.read("errors.txt") : run.output;
      EXPECT_NE(said.find(c.says + "\n"), std::string::npos) << said;
      if (channel_file) {
        EXPECT_EQ(run.output, "");
      }
    }
  }
}

TEST(ChprgCheckDecode, AnEndlessDeviceIsReadInLittleMemory) {
#ifdef CHPRG_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space than the limit";
#endif
  ScratchDirectory folder;
  ProgramInvocation check;
  check.program = "chprg-check";
  check.arguments = {"--decode", "/dev/zero"};
  check.working_directory = folder.path();
  check.address_space_limit = 64L << 20;  // generous: the reading needs far less
  const ProgramOutcome run = testing::run_program_piped(check);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_NE(run.output.find("not a memory image"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace chprg

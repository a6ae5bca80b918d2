// chprg-check --from-csv as an operator runs it: CSV channel lists turned
// into channel files, and those files through chprg1 into the image they
// should give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "channels/image_buffer.h"
#include "tests/support/child_process.h"
#include "tests/support/emulated_radio.h"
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

// The code of a frequency of the band that lies on the 12.5 kHz raster.
FrequencyCode code_of(double kilohertz) {
  return static_cast<FrequencyCode>(0xBFFF - std::lround((kilohertz - 430000.0) / 12.5));
}

std::string image_of(const std::vector<std::pair<double, double>>& channels) {
  ImageBuffer image = create_image();
  for (std::size_t i = 0; i < channels.size() && i < channel_count; ++i) {
    put_channel(image, static_cast<int>(i) + 1, code_of(channels[i].first),
                code_of(channels[i].second));
  }
  return {image.bytes.begin(), image.bytes.end()};
}

struct Import {
  ProgramOutcome run;    // the channel file on standard output
  std::string warnings;  // standard error
  std::string log;       // what chprg1 then wrote to YAESU.LOG
};

Import import_and_program(const std::string& csv, std::vector<std::string> options = {}) {
  ScratchDirectory folder;
  folder.write("list.csv", csv);
  ProgramInvocation check;
  check.program = "chprg-check";
  check.arguments = {"--from-csv", "list.csv"};
  check.arguments.insert(check.arguments.end(), options.begin(), options.end());
  check.working_directory = folder.path();
  check.error_file = folder.file("warnings.txt");
  Import import;
  import.run = testing::run_program_piped(check);
  import.warnings = folder.read("warnings.txt");
  if (import.run.exit_status >= 2) return import;

  folder.write("LIST.FRQ", import.run.output);
  testing::PseudoTerminal port;
  ProgramInvocation program;
  program.program = "chprg1";
  program.arguments = {"LIST.FRQ"};
  program.working_directory = folder.path();
  program.environment = port.as("COM1");
  EXPECT_EQ(testing::run_program_piped(program).exit_status, 0);
  import.log = folder.read("YAESU.LOG");
  return import;
}

const char tool_header[] =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,"
    "TStep,Skip,Comment,URCALL,RPT1CALL,RPT2CALL\r\n";

TEST(ChprgCheckCsv, ARadioProgrammingToolsExportProgramsItsChannels) {
  const std::string csv =
      std::string(tool_header) +
      "1,\"Rpt, North\",438.650000,-,7.600000,Tone,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
      "2,\"Rpt South, \"\"B\"\"\",431.050000,+,7.600000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
      "3,Simplex,433.500000,,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
      "4,Crossband,439.987500,split,431.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
      "5,Listen,434.000000,off,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
      "6,,435.125000,,0.000000,TSQL,88.5,110.9,023,NN,FM,12.50,,,,,\r\n"
      "7,Seven,436.000000,,0.000000,,88.5,88.5,023,NN,AM,12.50,,,,,\r\n"
      "8,Eight,437.000000,,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
      "9,Nine,438.000000,,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
      "10,Two,145.500000,,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n";
  const Import import = import_and_program(csv);
  EXPECT_EQ(import.run.exit_status, 1) << import.warnings;
  EXPECT_EQ(import.run.output,
            "; channels from list.csv (chprg-check --from-csv)\r\n"
            "\"; Rpt, North\"\r\n438.650 431.050\r\n"
            "\"; Rpt South, 'B'\"\r\n431.050 438.650\r\n"
            "; Simplex\r\n433.500 433.500\r\n"
            "; Crossband\r\n439987.5 431.000\r\n"
            "; Listen\r\n434.000 434.000\r\n"
            "435.125 435.125\r\n"
            "; Seven\r\n436.000 436.000\r\n"
            "; Eight\r\n437.000 437.000\r\n"
            "; Nine\r\n438.000 438.000\r\n");
  EXPECT_EQ(import.log, image_of({{438650, 431050},
                                  {431050, 438650},
                                  {433500, 433500},
                                  {439987.5, 431000},
                                  {434000, 434000},
                                  {435125, 435125},
                                  {436000, 436000},
                                  {437000, 437000}}));
  for (const char* line : {
           "list.csv:2: warning: location 1 (Rpt, North): the tone setting \"Tone 88.5 Hz\" is "
           "left out: this radio has no tone or digital squelch",
           "list.csv:6: warning: location 5 (Listen): duplex \"off\" (no transmitting) cannot be "
           "kept: this radio always has a second frequency, and it is set to the first",
           "list.csv:7: warning: location 6: the tone setting \"TSQL 110.9 Hz\" is left out: this "
           "radio has no tone or digital squelch",
           "list.csv:8: warning: location 7 (Seven): mode \"AM\" is not this radio's (FM); the "
           "channel is written all the same",
           "list.csv:10: warning: never read: \"438.000 438.000\" would be channel 9, but the "
           "radio holds eight channels and the programs read no further than the eighth",
           "list.csv:11: warning: location 10 (Two): the frequency \"145.500000\" MHz lies outside "
           "the band 430.000-440.000 MHz that the programs accept; the row is left out",
       }) {
    EXPECT_NE(import.warnings.find(std::string(line) + "\n"), std::string::npos)
        << "missing: " << line << "\nin:\n"
        << import.warnings;
  }
}

TEST(ChprgCheckCsv, EightChannelsOfAToolsExportProgramTheEmulatedRadio) {
  using namespace std::chrono_literals;
  const std::string csv = std::string(tool_header) +
                          "0,Rpt A,438.650000,-,7.600000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
                          "1,Rpt B,431.125000,+,7.600000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
                          "2,S1,433.400000,,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
                          "3,S2,433.425000,,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
                          "4,S3,433.450000,,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
                          "5,S4,433.475000,,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
                          "6,S5,433.500000,,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
                          "7,S6,439.987500,,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n";
  ScratchDirectory folder;
  folder.write("list.csv", csv);
  ProgramInvocation check;
  check.program = "chprg-check";
  check.arguments = {"--from-csv", "list.csv"};
  check.working_directory = folder.path();
  const ProgramOutcome import = testing::run_program_piped(check);
  ASSERT_EQ(import.exit_status, 0);
  folder.write("LIST.FRQ", import.output);

  testing::EmulatedRadio radio(folder);
  ASSERT_FALSE(radio.address().empty());
  ProgramInvocation program;
  program.program = "chprg1";
  program.arguments = {"LIST.FRQ"};
  program.working_directory = folder.path();
  program.environment = testing::absent_ports();
  program.environment["CHPRG_COM1"] = radio.url();
  program.time_limit = 90s;
  EXPECT_EQ(testing::run_program_piped(program).exit_status, 0);
  const auto [status, report] = radio.finish();
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(folder.read("received.bin"), image_of({{438650, 431050},
                                                   {431125, 438725},
                                                   {433400, 433400},
                                                   {433425, 433425},
                                                   {433450, 433450},
                                                   {433475, 433475},
                                                   {433500, 433500},
                                                   {439987.5, 439987.5}}));
}

TEST(ChprgCheckCsv, SwapExchangesTheFrequenciesAndARowOutsideTheBandIsLeftOut) {
  const std::string csv = std::string(tool_header) +
                          "1,Rpt,438.650000,-,7.600000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
                          "2,VHF,145.500000,,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
                          "3,S,433.500000,,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n";
  const Import import = import_and_program(csv, {"--swap"});
  EXPECT_EQ(import.run.exit_status, 1);
  EXPECT_EQ(import.log, image_of({{431050, 438650}, {433500, 433500}}));
  EXPECT_EQ(import.warnings,
            "list.csv:3: warning: location 2 (VHF): the frequency \"145.500000\" MHz lies outside "
            "the band 430.000-440.000 MHz that the programs accept; the row is left out\n");
}

TEST(ChprgCheckCsv, APlainListOfTwoColumnsInAnyNotation) {
  const struct {
    const char* what;
    std::string csv;
    std::vector<std::string> options;
    int exit_status;
    std::string channel_lines;
    std::vector<std::pair<double, double>> channels;
  } cases[] = {
      {"a header, MHz with four decimals, kHz and hexadecimal",
       "rx,tx\n439.9875,435012.5\n\"435.125\",&H6A3B5\n438.65 , 430.9\n",
       {},
       0,
       "439987.5 435012.5\r\n435.125 435.125\r\n438.650 430.900\r\n",
       {{439987.5, 435012.5}, {435125, 435125}, {438650, 430900}}},
      {"swapped, no header, CR LF",
       "435.125,435.225\r\n438.500,430.900\r\n",
       {"--swap"},
       0,
       "435.225 435.125\r\n430.900 438.500\r\n",
       {{435225, 435125}, {430900, 438500}}},
      {"Hungarian Excel: semicolons, decimal commas, a byte order mark, CR LF",
       "\xEF\xBB\xBFVev\xC5\x91;Ad\xC3\xB3\r\n434,500;434,500\r\n439,9875;435012,5\r\n"
       "\"438,650\";431,05\r\n",
       {},
       0,
       "434.500 434.500\r\n439987.5 435012.5\r\n438.650 431.050\r\n",
       {{434500, 434500}, {439987.5, 435012.5}, {438650, 431050}}},
      {"a multi-band export: the rows outside the band take no slot",
       std::string(tool_header) +
           "1,2m,145.500000,,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
           "2,70cm,433.500000,,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
           "3,23cm,1296.000000,,0.000000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
           "4,Rpt,439.900000,+,7.600000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n"
           "5,Rpt2,438.650000,-,7.600000,,88.5,88.5,023,NN,FM,12.50,,,,,\r\n",
       {},
       1,
       "; 70cm\r\n433.500 433.500\r\n; Rpt2\r\n438.650 431.050\r\n",
       {{433500, 433500}, {438650, 431050}}},
      {"a lone frequency is simplex; a row without one is left out",
       "435.125\r\nnothing,435.225\r\n",
       {},
       1,
       "435.125 435.125\r\n",
       {{435125, 435125}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Import import = import_and_program(c.csv, c.options);
    EXPECT_EQ(import.run.exit_status, c.exit_status) << import.warnings;
    const std::string& file = import.run.output;
    EXPECT_EQ(file.substr(file.find("\r\n") + 2), c.channel_lines);
    EXPECT_EQ(import.log, image_of(c.channels));
  }
}

// Standard input, or standard output, of the child becomes `path`.
std::function<bool()> redirect(int descriptor, std::string path, int flags) {
  return [descriptor, path = std::move(path), flags] {
    const int opened = ::open(path.c_str(), flags);
    return opened >= 0 && ::dup2(opened, descriptor) == descriptor;
  };
}

// Standard output of the child is a pipe nobody reads any more.
bool closed_pipe_as_output() {
  int ends[2];
  return ::pipe(ends) == 0 && ::close(ends[0]) == 0 && ::dup2(ends[1], 1) == 1;
}

TEST(ChprgCheckCsv, AListThatCannotBeReadOrWrittenWholeWritesNothingAndExitsTwo) {
  ScratchDirectory folder;
  folder.write("good.csv", "435.125,435.225\r\n");
  folder.write("bad.csv", "435.125,\"435.225\r\n");
  folder.write("long.csv", "435.125,435.225\r\n435.125,\"" + std::string(4097, 'x') + "\"\r\n");
  ASSERT_EQ(::mkdir(folder.file("folder").c_str(), 0755), 0);
  const struct {
    const char* what;
    std::string list;
    std::string says;
    std::function<bool()> before_exec = {};
  } cases[] = {
      {"an unclosed quote", "bad.csv",
       "bad.csv:1: error: a quoted field is never closed: the list cannot be read\n"},
      {"a missing list", "missing.csv",
       "chprg-check: cannot read missing.csv: No such file or directory\n"},
      {"a folder", "folder", "chprg-check: cannot read folder: Is a directory\n"},
      {"a folder on standard input", "-",
       "chprg-check: cannot read standard input: Is a directory\n",
       redirect(0, folder.path(), O_RDONLY | O_DIRECTORY)},
      {"a field of 4 KiB + 1", "long.csv",
       "long.csv:2: error: a field is longer than 4096 bytes: the list cannot be read\n"},
      {"a full disk", "good.csv",
       "chprg-check: cannot write standard output: No space left on device\n",
       redirect(1, "/dev/full", O_WRONLY)},
      {"a closed pipe", "good.csv", "chprg-check: cannot write standard output: Broken pipe\n",
       closed_pipe_as_output},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramInvocation check;
    check.program = "chprg-check";
    check.arguments = {"--from-csv", c.list};
    check.working_directory = folder.path();
    check.error_file = folder.file("warnings.txt");
    check.before_exec = c.before_exec;
    const ProgramOutcome run = testing::run_program_piped(check);
    EXPECT_TRUE(run.exited) << run.signal_number;
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(folder.read("warnings.txt"), c.says);
  }
}

TEST(ChprgCheckCsv, AHugeLineIsReadInLittleMemory) {
#ifdef CHPRG_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space than the limit";
#endif
  ScratchDirectory folder;
  // 96 MiB on one line: more than the generous limit below holds.
  {
    std::string line = "435.125,";
    line.resize(std::size_t{96} << 20, '5');
    folder.write("huge.csv", line);
  }
  ProgramInvocation check;
  check.program = "chprg-check";
  check.arguments = {"--from-csv", "huge.csv"};
  check.working_directory = folder.path();
  check.error_file = folder.file("warnings.txt");
  check.address_space_limit = 64L << 20;
  const ProgramOutcome run = testing::run_program_piped(check);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(folder.read("warnings.txt"),
            "huge.csv:1: error: a field is longer than 4096 bytes: the list cannot be read\n");
}

}  // namespace
}  // namespace chprg

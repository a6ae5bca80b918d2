// Channel files as an operator writes them, through the real program:
// "YAESU.LOG" shows, byte for byte, what the file put into the image.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "channels/image_buffer.h"
#include "tests/support/console_lines.h"
#include "tests/support/ports_for_tests.h"
#include "tests/support/program_runner.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_directory.h"

namespace chprg {
namespace {

using testing::ProgramInvocation;
using testing::PseudoTerminal;
using testing::ScratchDirectory;

using Codes = std::pair<FrequencyCode, FrequencyCode>;

// The image that the given channels, in order, make.
std::string image_of(const std::vector<Codes>& channels) {
  ImageBuffer image = create_image();
  for (std::size_t i = 0; i < channels.size(); ++i) {
    put_channel(image, static_cast<int>(i) + 1, channels[i].first, channels[i].second);
  }
  return {image.bytes.begin(), image.bytes.end()};
}

struct ProgramResult {
  std::string output;
  std::string log;
};

ProgramResult run_chprg1(const std::string& name, const std::string& content,
                         const std::string& input = "") {
  ScratchDirectory folder;
  PseudoTerminal port;
  if (name != "KYBD:") folder.write(name, content);
  ProgramInvocation invocation;
  invocation.program = "chprg1";
  invocation.arguments = {name};
  invocation.working_directory = folder.path();
  invocation.environment = port.as("COM1");
  invocation.input = input;
  const auto outcome = testing::run_program_piped(invocation);
  EXPECT_EQ(outcome.exit_status, 0);
  return {outcome.output, folder.read("YAESU.LOG")};
}

constexpr FrequencyCode f435125 = 0xBE65;
constexpr FrequencyCode f435225 = 0xBE5D;
constexpr FrequencyCode f435000 = 0xBE6F;  // also the replacement frequency
constexpr FrequencyCode f438500 = 0xBD57;
constexpr FrequencyCode f430900 = 0xBFB7;

TEST(ChannelFileThroughTheProgram, TheLogHoldsWhatTheFileSays) {
  const struct {
    const char* what;
    std::string content;
    std::vector<Codes> channels;
  } cases[] = {
      {"empty file", "", {}},
      {"0x1A first", std::string("\x1A") + "435.125 435.225\r\n", {}},
      {"comments, with and without commas and blanks",
       "; a, b, c\r\n  ;lead\r\n435.125 435.225\r\n",
       {{f435125, f435225}}},
      {"two texts split by a comma are two fields", "435.125,435.225\r\n", {}},
      {"a TAB between the texts is one word", "435.125\t435.225\r\n", {}},
      {"three characters too short, five make a channel",
       "1 2 \r\n12 34\r\n",
       {{f435000, f435000}}},
      {"three or more words: the first two count",
       "435.125 435.225 438.500 x\r\n",
       {{f435125, f435225}}},
      {"lone CR and a last line without line end",
       "435.125 435.225\r438.500 430.900",
       {{f435125, f435225}, {f438500, f430900}}},
      {"LF-only file: the lines run together",
       "435.125 435.225\n438.500 430.900\n",
       {{f435125, f435000}}},  // "435.225438.500": out of band
      {"NULs are dropped",
       std::string("435.1\0"
                   "25 435.225\r\n",
                   18),
       {{f435125, f435225}}},
      {"a quoted field keeps its comma", "\"435.125 435.225, x\"\r\n", {{f435125, f435225}}},
      {"an unclosed quote runs to the end",
       "\"435.125 435.225\r\n438.500 430.900",
       {{f435125, f435000}}},  // "435.225\r\n438.500": the reader skips the line end
      {"out of band: the replacement", "429.999 440.001\r\n", {{f435000, f435000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramResult run = run_chprg1("DEF.TXT", c.content);
    EXPECT_EQ(run.output, testing::not_in_input_mode_lines);
    EXPECT_EQ(run.log, image_of(c.channels));
  }
}

TEST(ChannelFileThroughTheProgram, NineChannelLinesFillAllEightSlots) {
  const std::string nine =
      "435.125 435.225\r\n435.125 435.225\r\n435.125 435.225\r\n435.125 435.225\r\n"
      "435.125 435.225\r\n435.125 435.225\r\n435.125 435.225\r\n438.500 430.900\r\n"
      "1E39 1E39\r\n";  // never read: it would end the run with "Overflow"
  const ProgramResult run = run_chprg1("NINE.FRQ", nine);
  EXPECT_EQ(run.output, testing::not_in_input_mode_lines);
  std::vector<Codes> channels(7, {f435125, f435225});
  channels.push_back({f438500, f430900});
  EXPECT_EQ(run.log, image_of(channels));
}

TEST(ChannelFileThroughTheProgram, TheKeyboardDeviceReadsStandardInput) {
  const ProgramResult run = run_chprg1("KYBD:", "", "438.500 430.900\r\n\x1A");
  EXPECT_EQ(run.output, testing::not_in_input_mode_lines);
  EXPECT_EQ(run.log, image_of({{f438500, f430900}}));
}

}  // namespace
}  // namespace chprg

#include "run/command_line.h"

#include <gtest/gtest.h>

#include "tests/support/recording_console.h"

namespace chprg {
namespace {

struct Settled {
  RunSettings settings;
  std::string output;
};

Settled settle(const std::vector<const char*>& arguments) {
  std::vector<const char*> argv{"chprg1"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  WordList words;
  split_words(prepare_command_line(command_line_tail(static_cast<int>(argv.size()), argv.data())),
              words);
  Settled settled;
  testing::RecordingConsole console;
  examine_command_line(words, settled.settings, console);
  settled.output = console.output;
  return settled;
}

TEST(CommandLine, SettlesChannelFileAndPort) {
  const struct {
    std::vector<const char*> arguments;
    const char* channel_file;
    const char* port;
  } rows[] = {
      {{}, "QDT4261.FRQ", "COM1"},
      {{"COM2"}, "QDT4261.FRQ", "COM2"},
      {{"2"}, "QDT4261.FRQ", "COM2"},
      {{"DEF.TXT", "2"}, "DEF.TXT", "COM2"},
      {{"2", "DEF.TXT"}, "QDT4261.FRQ", "COM2"},  // word 2 is never a file name
      {{"2", "1"}, "QDT4261.FRQ", "COM2"},        // and "1" does not switch back
      {{"def.txt", "com2"}, "DEF.TXT", "COM2"},   // upper-cased first
      {{"COM1X"}, "COM1X", "COM1"},
      {{"COM2X"}, "COM2X", "COM1"},
      {{"02"}, "02", "COM1"},
      {{"1", "COM2"}, "QDT4261.FRQ", "COM2"},
      {{"DEF.TXT", "COM1"}, "DEF.TXT", "COM1"},
      {{"A.FRQ", "X", "2"}, "A.FRQ", "COM1"},  // word 3 is never looked at
      {{"  ", "c:\\radio\\def.txt"}, "C:\\RADIO\\DEF.TXT", "COM1"},
  };
  for (const auto& row : rows) {
    std::string trace;
    for (const char* a : row.arguments) trace += std::string(a) + " ";
    SCOPED_TRACE(trace);
    const Settled settled = settle(row.arguments);
    EXPECT_EQ(settled.settings.channel_file, row.channel_file);
    EXPECT_EQ(settled.settings.port_name, row.port);
    EXPECT_EQ(settled.settings.status_port, std::string(row.port) == "COM2" ? 0x2FE : 0x3FE);
    EXPECT_FALSE(settled.settings.help_shown);
    EXPECT_EQ(settled.output, "");
  }
}

TEST(CommandLine, HelpSwitchesPrintTheUsageTextOnly) {
  for (const char* help : {"/H", "-H", "/?", "-?", "/h", "-h"}) {
    SCOPED_TRACE(help);
    const Settled settled = settle({help, "COM2"});
    EXPECT_TRUE(settled.settings.help_shown);
    EXPECT_EQ(settled.settings.channel_file, "QDT4261.FRQ");
    EXPECT_NE(settled.output.find("4261_PRG"), std::string::npos);
  }
}

TEST(CommandLine, TheTailIsCutAtCarriageReturnOrNul) {
  EXPECT_EQ(prepare_command_line("   abc\rdef"), "ABC");
  EXPECT_EQ(prepare_command_line(std::string_view("x.frq\0 2", 8)), "X.FRQ");
  EXPECT_EQ(prepare_command_line("\tdef.txt"), "\tDEF.TXT");  // only blanks are dropped
  EXPECT_EQ(prepare_command_line("\x82\xA0z"), "\x82\xA0Z");  // only a-z change
}

}  // namespace
}  // namespace chprg

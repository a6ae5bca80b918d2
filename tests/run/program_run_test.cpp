// The real programs, run as an operator runs them.
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "tests/support/console_lines.h"
#include "tests/support/ports_for_tests.h"
#include "tests/support/program_runner.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_directory.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;
using testing::ProgramInvocation;
using testing::PseudoTerminal;
using testing::ScratchDirectory;

const std::string usage =
    "Haszn\xA0lat:         4261_PRG [Bemen\x93 file] [Soros port sz\xA0ma]\r\n"
    "P\x82lda:             4261_PRG DEF.TXT 2 \r\n"
    "A default filen\x82v: QDT4261.FRQ\r\n"
    "A default port:    1 (COM1)\r\n"
    "\r\n";

// A folder with an empty default channel file, ready for a programming run.
struct RunFolder {
  ScratchDirectory directory;
  PseudoTerminal port;

  RunFolder() { directory.write("QDT4261.FRQ", ""); }

  ProgramInvocation invocation(const std::string& program) const {
    ProgramInvocation invocation;
    invocation.program = program;
    invocation.working_directory = directory.path();
    invocation.environment = port.as("COM1");
    return invocation;
  }
};

std::regex report_pattern(const std::string& message, const std::string& module) {
  return std::regex("\r\n" + message + " in module " + module +
                    " at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
}

TEST(ProgramRun, HelpSwitchesPrintTheUsageAndTouchNothing) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"/h"}, {"-H"}, {"/?"}, {"-?"}, {"/H", "COM2"}}) {
    SCOPED_TRACE(arguments.front());
    RunFolder folder;
    ProgramInvocation invocation = folder.invocation("chprg1");
    invocation.arguments = arguments;
    const auto outcome = testing::run_program_piped(invocation);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.output, usage);
    EXPECT_FALSE(std::filesystem::exists(folder.directory.file("YAESU.LOG")));
    EXPECT_EQ(folder.port.received(), "");
  }
}

TEST(ProgramRun, HelpAndVersionFollowTheConventionOfTheDay) {
  for (const char* program : {"chprg1", "chprg2", "chprg3"}) {
    SCOPED_TRACE(program);
    RunFolder folder;
    ProgramInvocation invocation = folder.invocation(program);
    invocation.arguments = {"--version"};
    auto outcome = testing::run_program_piped(invocation);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.output, std::string(program) + " 1.0.0\r\n");

    invocation.arguments = {"--help", "COM2"};
    outcome = testing::run_program_piped(invocation);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_TRUE(outcome.output.starts_with(usage)) << outcome.output;
    for (const char* named :
         {"CHPRG_COM1", "CHPRG_TRACE", "CHPRG_RESULT", "chprg-ports", "chprg-check"}) {
      EXPECT_NE(outcome.output.find(named), std::string::npos) << named;
    }
    EXPECT_TRUE(outcome.output.ends_with("man " + std::string(program) + "\r\n"));
    EXPECT_FALSE(std::filesystem::exists(folder.directory.file("YAESU.LOG")));
    EXPECT_EQ(folder.port.received(), "");
  }
  // Only the exact words are switches; anything else stays a file name.
  for (const char* word : {"--HELP", "--Version", "--helpme"}) {
    SCOPED_TRACE(word);
    RunFolder folder;
    ProgramInvocation invocation = folder.invocation("chprg1");
    invocation.arguments = {word};
    EXPECT_TRUE(std::regex_search(testing::run_program_piped(invocation).output,
                                  report_pattern("File not found", "CHPRG1  ")));
  }
}

TEST(ProgramRun, ALogThatCannotBeWrittenEndsWithTheReport) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDirectory&)> prepare;
    bool unprivileged;
    long file_size_limit;
    const char* message;
  };
  const Case cases[] = {
      {"log is a directory",
       [](const ScratchDirectory& d) { ::mkdir(d.file("YAESU.LOG").c_str(), 0755); }, false, -1,
       "Path/File access error"},
      {"read-only log, unprivileged user",
       [](const ScratchDirectory& d) {
         d.write("YAESU.LOG", "old content");
         ::chmod(d.file("YAESU.LOG").c_str(), 0444);
       },
       true, -1, "Path/File access error"},
      {"folder not writable, unprivileged user", [](const ScratchDirectory&) {}, true, -1,
       "Path/File access error"},
      {"disk full: a file-size limit of 100 bytes", [](const ScratchDirectory&) {}, false, 100,
       "Disk full"},
  };
  for (const Case& c : cases) {
    for (const std::string module : {"CHPRG1", "CHPRG2", "CHPRG3"}) {
      SCOPED_TRACE(std::string(c.name) + " / " + module);
      RunFolder folder;
      ::chmod(folder.directory.file("QDT4261.FRQ").c_str(), 0644);
      c.prepare(folder.directory);
      const std::string before = folder.directory.read("YAESU.LOG");
      std::string program = module;
      for (char& ch : program) ch = static_cast<char>(std::tolower(ch));
      ProgramInvocation invocation = folder.invocation(program);
      invocation.unprivileged = c.unprivileged;
      if (c.unprivileged) folder.port.open_to_everyone();
      invocation.file_size_limit = c.file_size_limit;
      const auto outcome = testing::run_program_piped(invocation);
      EXPECT_EQ(outcome.exit_status, 0);
      EXPECT_TRUE(std::regex_match(outcome.output, report_pattern(c.message, module + "  ")))
          << outcome.output;
      if (c.file_size_limit < 0) {
        EXPECT_EQ(folder.directory.read("YAESU.LOG"), before);
      }
      EXPECT_EQ(folder.port.received(), "");  // nothing went to the radio
    }
  }
}

TEST(ProgramRun, AProgrammingRunWritesTheImageToTheLog) {
  RunFolder folder;
  folder.directory.write("YAESU.LOG", std::string(2000, 'x'));  // replaced, not appended to
  const auto outcome = testing::run_program_piped(folder.invocation("chprg1"));
  EXPECT_EQ(outcome.exit_status, 0);
  // A pseudo-terminal has no CTS line: the radio is never seen waiting.
  EXPECT_EQ(outcome.output, testing::not_in_input_mode_lines);
  EXPECT_EQ(folder.port.received(), "");
  const std::string log = folder.directory.read("YAESU.LOG");
  ASSERT_EQ(log.size(), 510u);
  EXPECT_EQ(log.substr(0, 5), "\xBC\xFC\xBC\xFC\xC0");
  EXPECT_EQ(log[125], '\xFF');
}

TEST(ProgramRun, AnAbsentPortEndsTheRunBeforeTheLogIsWritten) {
  for (const char* port : {"COM1", "COM2"}) {
    SCOPED_TRACE(port);
    RunFolder folder;
    ProgramInvocation invocation = folder.invocation("chprg1");
    invocation.arguments = {"QDT4261.FRQ", port};
    invocation.environment = folder.port.as(std::string(port) == "COM1" ? "COM2" : "COM1");
    const auto outcome = testing::run_program_piped(invocation);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_TRUE(std::regex_match(outcome.output, report_pattern("Device unavailable", "CHPRG1  ")))
        << outcome.output;
    EXPECT_FALSE(std::filesystem::exists(folder.directory.file("YAESU.LOG")));
  }
}

TEST(ProgramRun, TheChannelFileIsReadIntoTheLog) {
  RunFolder folder;
  folder.directory.write("DEF.TXT", "; two channels\r\n435.125 435.225\r\n\"438.500 430.900\"\r\n");
  ProgramInvocation invocation = folder.invocation("chprg2");
  invocation.arguments = {"def.txt"};
  const auto outcome = testing::run_program_piped(invocation);
  EXPECT_EQ(outcome.exit_status, 0);
  const std::string log = folder.directory.read("YAESU.LOG");
  ASSERT_EQ(log.size(), 510u);
  EXPECT_EQ(log.substr(20, 6), "\xBE\x65\xBE\x5D\x3F\x3F");
  EXPECT_EQ(log.substr(80, 4), "\xBD\x57\xBF\xB7");
}

TEST(ProgramRun, EachPhaseEndsTheRunBeforeTheNextOne) {
  struct Case {
    const char* name;
    const char* channel_file;  // written as DEF.TXT when not null
    std::vector<std::string> arguments;
    bool port_present;
    const char* message;
    bool log_written;
  };
  const Case cases[] = {
      // The channel file is opened before the port.
      {"no channel file, no port", nullptr, {"DEF.TXT"}, false, "File not found", false},
      {"no channel file", nullptr, {"DEF.TXT"}, true, "File not found", false},
      {"a field of blanks at the end",
       "435.125 435.225,   ",
       {"DEF.TXT"},
       true,
       "Input past end of file",
       false},
      {"a frequency too large", "1E39 435.225", {"DEF.TXT"}, true, "Overflow", false},
      {"the log as channel file", "", {"YAESU.LOG"}, true, "File already open", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFolder folder;
    if (c.channel_file) folder.directory.write("DEF.TXT", c.channel_file);
    if (std::string(c.arguments.front()) == "YAESU.LOG") folder.directory.write("YAESU.LOG", "");
    ProgramInvocation invocation = folder.invocation("chprg3");
    invocation.arguments = c.arguments;
    if (!c.port_present) invocation.environment = testing::absent_ports();
    const auto outcome = testing::run_program_piped(invocation);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_TRUE(std::regex_match(outcome.output, report_pattern(c.message, "CHPRG3  ")))
        << outcome.output;
    const bool log = std::filesystem::exists(folder.directory.file("YAESU.LOG")) &&
                     std::filesystem::file_size(folder.directory.file("YAESU.LOG")) == 510;
    EXPECT_EQ(log, c.log_written);
    EXPECT_EQ(folder.port.received(), "");
  }
}

TEST(ProgramRun, ALinkToTheLogIsTheSameFile) {
  RunFolder folder;
  folder.directory.write("YAESU.LOG", "435.125 435.225\r\n");
  std::filesystem::create_symlink("YAESU.LOG", folder.directory.file("CHANNELS.FRQ"));
  ProgramInvocation invocation = folder.invocation("chprg1");
  invocation.arguments = {"CHANNELS.FRQ"};
  const auto outcome = testing::run_program_piped(invocation);
  EXPECT_TRUE(std::regex_match(outcome.output, report_pattern("File already open", "CHPRG1  ")))
      << outcome.output;
  EXPECT_EQ(folder.directory.read("YAESU.LOG"), "435.125 435.225\r\n");
}

TEST(ProgramRun, TheReportPausesForAKeyOnlyWhenAUserWatches) {
  RunFolder folder;
  ::mkdir(folder.directory.file("YAESU.LOG").c_str(), 0755);
  bool still_waiting_after_early_key = false;
  const auto outcome =
      testing::run_program_on_terminal(folder.invocation("chprg1"), [&](testing::Terminal& t) {
        t.type("x");  // typed before the failure: dropped
        ASSERT_TRUE(t.wait_for("Hit any key to return to system", 5s));
        still_waiting_after_early_key = !t.wait_for("system\r\n", 800ms);
        t.type("\x1b[A");  // an arrow key is one key
      });
  EXPECT_TRUE(still_waiting_after_early_key);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_TRUE(
      std::regex_search(outcome.output, report_pattern("Path/File access error", "CHPRG1  ")));
  const std::string tail = "\r\nHit any key to return to system\r\n";
  ASSERT_GE(outcome.output.size(), tail.size());
  EXPECT_EQ(outcome.output.substr(outcome.output.size() - tail.size()), tail);

  // With the handles redirected there is nobody to press a key.
  const auto piped = testing::run_program_piped(folder.invocation("chprg1"));
  EXPECT_EQ(piped.exit_status, 0);
  EXPECT_EQ(piped.output.find("Hit any key"), std::string::npos);

  // Ended by a signal at the pause: the terminal's mode is back as it was.
  bool echoed_at_the_pause = true;
  bool echoes_after = false;
  testing::run_program_on_terminal(folder.invocation("chprg1"), [&](testing::Terminal& t) {
    ASSERT_TRUE(t.wait_for("Hit any key to return to system", 5s));
    std::this_thread::sleep_for(100ms);
    echoed_at_the_pause = (t.mode().c_lflag & ECHO) != 0;
    t.signal(SIGTERM);
    t.wait_for("no more output", 500ms);
    const termios after = t.mode();
    echoes_after = (after.c_lflag & (ECHO | ICANON | ISIG)) == (ECHO | ICANON | ISIG);
  });
  EXPECT_FALSE(echoed_at_the_pause);
  EXPECT_TRUE(echoes_after);

  // A background job may not take the keyboard: the report, and no prompt.
  ProgramInvocation job = folder.invocation("chprg1");
  job.background = true;
  const auto background =
      testing::run_program_on_terminal(job, [](testing::Terminal& t) { t.wait_for("\r\n", 2s); });
  EXPECT_EQ(background.exit_status, 0);
  EXPECT_TRUE(
      std::regex_search(background.output, report_pattern("Path/File access error", "CHPRG1  ")))
      << background.output;
  EXPECT_EQ(background.output.find("Hit any key"), std::string::npos) << background.output;
}

}  // namespace
}  // namespace chprg

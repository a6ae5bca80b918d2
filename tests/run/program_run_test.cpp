// The real programs, run as an operator runs them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "tests/support/ports_for_tests.h"
#include "tests/support/program_runner.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;
using testing::ProgramInvocation;
using testing::PseudoTerminalPort;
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
  PseudoTerminalPort port;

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
  const std::string log = folder.directory.read("YAESU.LOG");
  ASSERT_EQ(log.size(), 510u);
  EXPECT_EQ(log.substr(0, 5), "\xBC\xFC\xBC\xFC\xC0");
  EXPECT_EQ(log[125], '\xFF');
}

TEST(ProgramRun, TheReportPausesForAKeyOnlyWhenAUserWatches) {
  RunFolder folder;
  ::mkdir(folder.directory.file("YAESU.LOG").c_str(), 0755);
  bool still_waiting_after_early_key = false;
  const auto outcome =
      testing::run_program_on_terminal(folder.invocation("chprg1"), [&](testing::Terminal& t) {
        ASSERT_TRUE(t.wait_for("Hit any key to return to system", 5s));
        t.type("x");  // typed during the settling time: dropped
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
}

}  // namespace
}  // namespace chprg

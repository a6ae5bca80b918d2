#include "run/start_up_checks.h"

#include <gtest/gtest.h>

#include "tests/support/recording_console.h"
#include "tests/support/scripted_system_services.h"

namespace chprg {
namespace {

using testing::ProcessExit;

TEST(StartUpChecks, OldSystemsEndTheProcessBeforeAnythingElse) {
  const struct {
    SystemVersion version;
    bool ends;
    const char* output;
  } rows[] = {
      {{1, 25}, true, ""},                                   // silently
      {{2, 0}, true, "\r\nRequires DOS 2.10 or later\r\n"},  // the start-up report
      {{2, 9}, true, "\r\nRequires DOS 2.10 or later\r\n"},
      {{2, 10}, false, ""},
      {{3, 30}, false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.version.major) + "." + std::to_string(row.version.minor));
    testing::RecordingConsole console;
    testing::ScriptedSystemServices system;
    system.reported_version = row.version;
    int status = -1;
    try {
      start_up_checks(system, console);
    } catch (const ProcessExit& exit) {
      status = exit.status;
    }
    EXPECT_EQ(status, row.ends ? 0 : -1);
    EXPECT_EQ(console.output, row.output);
    EXPECT_EQ(system.break_checking_is_off, !row.ends);
  }
}

TEST(StartUpChecks, SettlesWhichHandlesAreTheConsole) {
  testing::RecordingConsole console;
  testing::ScriptedSystemServices system;
  console.stdout_terminal = true;
  const ConsoleFlags flags = start_up_checks(system, console);
  EXPECT_TRUE(flags.stdout_is_console);
  EXPECT_FALSE(flags.stdin_is_console);
}

}  // namespace
}  // namespace chprg

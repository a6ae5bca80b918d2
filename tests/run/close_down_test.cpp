// The end of a run: who is made to press a key before the process ends.
#include "run/close_down.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/posix/posix_file_system.h"
#include "tests/support/manual_clock.h"
#include "tests/support/recording_console.h"
#include "tests/support/scripted_serial_port.h"
#include "tests/support/scripted_system_services.h"

namespace chprg {
namespace {

class ErrorRecordingConsole : public testing::RecordingConsole {
 public:
  std::string error_output;
  void write_to_stderr(std::string_view utf8) override { error_output += utf8; }
};

struct Ending {
  const char* what;
  int error;           // the run-time error the run ends with, or 0
  bool console_alone;  // the window closes when the process ends
  bool terminals;      // standard input and output are the console
  bool keyboard_ours;
  bool report_pause;  // "Hit any key to return to system"
  bool window_pause;  // "Press any key to close this window"
};

TEST(CloseDown, AWindowThatClosesWithTheProcessWaitsForAKeyAfterEveryEnd) {
  const Ending endings[] = {
      {"O.K. from a prompt", 0, false, true, true, false, false},
      {"O.K. from a double-click", 0, true, true, true, false, true},
      {"a run-time error from a prompt", 68, false, true, true, true, false},
      // The report's own pause is the one wait: no second one.
      {"a run-time error from a double-click", 68, true, true, true, true, false},
      {"redirected", 0, true, false, true, false, false},
      {"the keyboard another process's", 0, true, true, false, false, false},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    ErrorRecordingConsole console;
    console.stdin_terminal = console.stdout_terminal = ending.terminals;
    console.keyboard_ours = ending.keyboard_ours;
    testing::ScriptedSystemServices system;
    system.console_alone = ending.console_alone;
    PosixFileSystem files;
    testing::ScriptedSerialPorts ports;
    testing::ManualClock clock;
    Platform platform{console, system, files, ports, clock};
    const ConsoleFlags flags{ending.terminals, ending.terminals};

    int status = -1;
    try {
      close_down(ending.error, flags, platform);
    } catch (const testing::ProcessExit& exit) {
      status = exit.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console.keys_waited_for, ending.report_pause || ending.window_pause ? 1 : 0);
    EXPECT_EQ(console.output.find("Hit any key") != std::string::npos, ending.report_pause);
    EXPECT_EQ(console.error_output,
              ending.window_pause ? "Press any key to close this window\n" : "");
  }
}

}  // namespace
}  // namespace chprg

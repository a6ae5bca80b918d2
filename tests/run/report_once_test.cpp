// A run ends with one report, whatever fails while it ends.
#include <gtest/gtest.h>

#include <string>

#include "errors/error_number.h"
#include "platform/platform.h"
#include "platform/posix/posix_file_system.h"
#include "run/program_identity.h"
#include "run/program_run.h"
#include "tests/support/manual_clock.h"
#include "tests/support/recording_console.h"
#include "tests/support/scripted_serial_port.h"
#include "tests/support/scripted_system_services.h"

namespace chprg {
namespace {

// A console that cannot write a report: as if memory ran out while the
// report's text was put together.
class ReportFailingConsole : public testing::RecordingConsole {
 public:
  int reports_asked = 0;
  void write(std::string_view cp437) override {
    if (cp437.find(" in module ") != std::string_view::npos) {
      ++reports_asked;
      raise_run_time_error(error_number::out_of_string_space);
    }
    RecordingConsole::write(cp437);
  }
};

TEST(ReportOnce, AFailureWhileReportingEndsTheRunWithoutASecondReport) {
  ReportFailingConsole console;
  testing::ScriptedSystemServices system;
  PosixFileSystem files;
  testing::ScriptedSerialPorts ports;
  testing::ManualClock clock;
  Platform platform{console, system, files, ports, clock};

  ProgramRun run(chprg1_identity, platform);
  ScopedRunTimeErrorHandler handler(run);
  int status = -1;
  try {
    run.run("D:DEF.TXT");  // no drive D: ends the run with a report
  } catch (const testing::ProcessExit& exit) {
    status = exit.status;
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(console.reports_asked, 1);
  EXPECT_FALSE(system.break_checking_is_off);  // restored all the same
}

}  // namespace
}  // namespace chprg

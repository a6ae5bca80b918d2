// The programs under a limit on their address space (as `prlimit --as`
// sets it), swept from what the loader needs up to a normal run: every run
// ends with status 0 and shows either a run-time error report or the normal
// end; over RFC 2217 the server sees DTR dropped whenever the port was open.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/ports_for_tests.h"
#include "tests/support/program_runner.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/scratch_directory.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;
using testing::ProgramInvocation;
using testing::ProgramOutcome;
using testing::ScratchDirectory;

const std::string not_in_input_mode =
    "\r\n A r\xA0"
    "di\xA2 nincs beviteli m\xA2"
    "dban\r\n";
const std::regex any_report(
    "\r\n[A-Za-z/ -]+ in module CHPRG1   at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");

constexpr long kib = 1024;
constexpr long step = 4 * kib;  // one page

class MemoryLimit : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef CHPRG_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space than any limit here";
#endif
    folder_.write("CHANNELS.FRQ", "435.125 435.225\r\n438.500 430.900\r\n");
  }

  ProgramOutcome run_under(long limit, const std::map<std::string, std::string>& ports) {
    ProgramInvocation invocation;
    invocation.program = "chprg1";
    invocation.arguments = {"CHANNELS.FRQ"};
    invocation.working_directory = folder_.path();
    invocation.environment = ports;
    invocation.address_space_limit = limit;
    invocation.error_file = folder_.file("stderr.txt");  // the loader's complaints
    invocation.time_limit = 10s;
    return testing::run_program_piped(invocation);
  }

  // The lowest limit (to a page) at which the loader starts the program: a
  // smaller one ends with the loader's 127 before the program runs.
  long loader_minimum(const std::map<std::string, std::string>& ports) {
    long low = 256 * kib, high = 256 * 1024 * kib;
    while (high - low > step) {
      const long middle = (low + high) / 2 / step * step;
      const ProgramOutcome outcome = run_under(middle, ports);
      (outcome.exited && outcome.exit_status == 127 ? low : high) = middle;
    }
    return high;
  }

  ScratchDirectory folder_;
};

TEST_F(MemoryLimit, EveryLimitEndsWithAReportOrTheNormalEnd) {
  testing::PseudoTerminal port;  // never shows CTS: the normal end is the radio's refusal
  const auto ports = port.as("COM1");
  const long first = loader_minimum(ports);
  int reports = 0, normal_ends = 0;
  // Up to the first normal end, and as far again past it.
  long normal_from = 0;
  for (long limit = first; normal_from == 0 || limit < normal_from + (normal_from - first) + step;
       limit += step) {
    SCOPED_TRACE("limit " + std::to_string(limit / kib) + " KiB");
    ASSERT_LT(limit, first + 64 * 1024 * kib) << "no normal end under any limit";
    const ProgramOutcome outcome = run_under(limit, ports);
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal_number;
    ASSERT_EQ(outcome.exit_status, 0) << outcome.output;
    if (outcome.output == not_in_input_mode) {
      ++normal_ends;
      if (normal_from == 0) normal_from = limit;
    } else {
      ++reports;
      EXPECT_TRUE(std::regex_match(outcome.output, any_report)) << outcome.output;
    }
  }
  EXPECT_GT(reports, 0);
  EXPECT_GT(normal_ends, 0);
  std::printf("limits from %ld KiB: %d reports, %d normal ends; first normal end at %ld KiB\n",
              first / kib, reports, normal_ends, normal_from / kib);
}

TEST_F(MemoryLimit, OverANetworkPortDtrIsDroppedAfterEveryReport) {
  // Every run that reached the server closes the link as a normal end does.
  std::map<std::string, std::string> nowhere = testing::absent_ports();
  const long first = loader_minimum(nowhere);
  int sessions = 0;
  for (long limit = first, normal_from = 0; normal_from == 0 || limit < normal_from + 8 * step;
       limit += step) {
    SCOPED_TRACE("limit " + std::to_string(limit / kib) + " KiB");
    ASSERT_LT(limit, first + 64 * 1024 * kib) << "no normal end under any limit";
    testing::ChildProcess radio({testing::built_program("chprg-radio"), "--listen", "127.0.0.1:0",
                                 "--once", "--mode", "off"});
    const auto line = radio.read_line(10s);
    ASSERT_TRUE(line && line->rfind("listening on ", 0) == 0);
    auto ports = testing::absent_ports();
    ports["CHPRG_COM1"] = "rfc2217://" + line->substr(13);
    const ProgramOutcome outcome = run_under(limit, ports);
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal_number;
    ASSERT_EQ(outcome.exit_status, 0) << outcome.output;
    if (outcome.output == not_in_input_mode) {
      if (normal_from == 0) normal_from = limit;
    } else {
      EXPECT_TRUE(std::regex_match(outcome.output, any_report)) << outcome.output;
    }
    // A session line shows that the program connected before it failed.
    const auto session = radio.read_line(300ms);
    if (!session || session->rfind("session from ", 0) != 0) continue;
    ++sessions;
    ASSERT_TRUE(radio.wait(10s).has_value());
    const std::string report = radio.rest_of_output();
    EXPECT_NE(report.find("DTR at the end: off\n"), std::string::npos) << outcome.output << report;
    EXPECT_NE(report.find("bytes received: 0\n"), std::string::npos) << report;
  }
  EXPECT_GT(sessions, 0);
}

}  // namespace
}  // namespace chprg

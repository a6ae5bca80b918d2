// The whole job: the real programs programming chprg-radio over RFC 2217 on
// loopback, as an operator with a networked serial server runs them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <regex>

#include "tests/support/child_process.h"
#include "tests/support/console_lines.h"
#include "tests/support/emulated_radio.h"
#include "tests/support/loopback_rfc2217_server.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/ports_for_tests.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_directory.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using Radio = testing::EmulatedRadio;
using testing::ProgramInvocation;
using testing::ScratchDirectory;

const std::string channel_file =
    "; three channels\r\n"
    "435.125 435.225\r\n"
    "438.500 430.900\r\n"
    "430.000 440.000\r\n";

const char* const channel_table[] = {
    "  slot 1: 435.125 MHz  435.225 MHz  (0xBE65 0xBE5D)\n",
    "  slot 2: 438.500 MHz  430.900 MHz  (0xBD57 0xBFB7)\n",
    "  slot 3: 430.000 MHz  440.000 MHz  (0xBFFF 0xBCDF)\n",
    "  slot 4: empty\n",
};

struct Deliverable {
  const char* program;
  const char* module;
  int pacing_factor;
  /// byte_gap(): 4 x 10 x factor steps of 128 / 1193182 s.
  double nominal_gap_ms() const { return 40.0 * pacing_factor * 128 / 1193182.0 * 1000.0; }
};
const Deliverable deliverables[] = {
    {"chprg1", "CHPRG1  ", 10}, {"chprg2", "CHPRG2  ", 12}, {"chprg3", "CHPRG3  ", 16}};

std::regex report_of(const std::string& message, const std::string& module) {
  return std::regex("\r\n" + message + " in module " + module +
                    " at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
}

ProgramInvocation programming_run(const ScratchDirectory& folder, const std::string& program,
                                  const std::string& com1) {
  folder.write("CHANNELS.FRQ", channel_file);
  ProgramInvocation invocation;
  invocation.program = program;
  invocation.arguments = {"CHANNELS.FRQ", "1"};
  invocation.working_directory = folder.path();
  invocation.environment = testing::absent_ports();
  invocation.environment["CHPRG_COM1"] = com1;
  invocation.time_limit = 90s;
  return invocation;
}

double number_after(const std::string& text, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) return -1;
  return std::stod(match[1]);
}

// Every gap at the emulator is at least nominal less this.
constexpr double gap_tolerance_ms = 1.0;

// What one full transfer showed, checked away from the thread that ran it.
struct FullTransfer {
  testing::ProgramOutcome program;
  std::optional<int> radio_status;
  std::string report;
  std::string log;
  std::string received;
};

FullTransfer run_full_transfer(const Deliverable& deliverable,
                               const std::vector<std::string>& radio_options = {}) {
  ScratchDirectory folder;
  const double gap = deliverable.nominal_gap_ms();
  std::vector<std::string> options = {"--min-gap-ms", std::to_string(gap - gap_tolerance_ms)};
  options.insert(options.end(), radio_options.begin(), radio_options.end());
  Radio radio(folder, options);
  FullTransfer result;
  if (radio.address().empty()) return result;
  auto invocation = programming_run(folder, deliverable.program, "rfc2217://" + radio.address());
  result.program = testing::run_program_piped(invocation);
  std::tie(result.radio_status, result.report) = radio.finish();
  if (std::filesystem::exists(folder.file("YAESU.LOG"))) result.log = folder.read("YAESU.LOG");
  if (std::filesystem::exists(folder.file("received.bin"))) {
    result.received = folder.read("received.bin");
  }
  return result;
}

TEST(EndToEnd, EachProgramProgramsTheRadioWithItsOwnPauses) {
  // A full transfer takes 22 to 35 s: the three run side by side.
  std::vector<std::future<FullTransfer>> runs;
  for (const Deliverable& d : deliverables) {
    runs.push_back(std::async(std::launch::async, [&d] { return run_full_transfer(d); }));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Deliverable& d = deliverables[i];
    SCOPED_TRACE(d.program);
    const FullTransfer t = runs[i].get();
    const std::string& report = t.report;
    EXPECT_TRUE(t.program.exited);
    EXPECT_EQ(t.program.exit_status, 0);
    EXPECT_EQ(t.program.output, testing::programming_started_line + "O.K.\r\n");
    EXPECT_EQ(t.radio_status, 0) << report;  // no fault: every gap within the tolerance

    EXPECT_NE(report.find("bytes received: 512\n"), std::string::npos) << report;
    EXPECT_NE(report.find("wake-up bytes: 2,"), std::string::npos) << report;
    EXPECT_NE(report.find("image bytes: 510 of 510\n"), std::string::npos) << report;
    EXPECT_NE(report.find("line settings at the first byte: 4800 baud, 8 data bits, parity none, "
                          "1 stop bit, flow control none\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("control lines at the first byte: DTR on, RTS off"), std::string::npos);
    EXPECT_NE(report.find("DTR at the end: off\n"), std::string::npos);
    EXPECT_NE(report.find("fixed bytes: right\n"), std::string::npos);
    for (const char* line : channel_table) {
      EXPECT_NE(report.find(line), std::string::npos) << "missing: " << line << "in:\n" << report;
    }
    ASSERT_EQ(t.log.size(), 510u);
    EXPECT_EQ(t.received, t.log);

    const double nominal = d.nominal_gap_ms();
    const double min = number_after(report, "gaps between image bytes: 509, min ([0-9.]+) ms");
    const double median = number_after(report, "median ([0-9.]+) ms");
    const double total = number_after(report, "image transfer: ([0-9.]+) s");
    EXPECT_GE(min, nominal - gap_tolerance_ms) << report;
    EXPECT_NEAR(median, nominal, nominal / 100) << report;
    EXPECT_GE(total * 1000.0, 509 * nominal - 1.0) << report;
  }
}

TEST(EndToEnd, ARadioWhoseReleaseOfCtsIsReportedASecondLateIsProgrammed) {
  // The server tells of each CTS change a second late; asked for the modem
  // state, it answers with the line as it is, or with what it last reported.
  const std::vector<std::string> rows[] = {
      {"--cts-delay", "1000", "--cts-answers", "live"},
      {"--cts-delay", "1000", "--cts-answers", "polled"},
  };
  std::vector<std::future<FullTransfer>> runs;
  for (const auto& options : rows) {
    runs.push_back(std::async(std::launch::async,
                              [&options] { return run_full_transfer(deliverables[0], options); }));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(rows[i][3]);
    const FullTransfer t = runs[i].get();
    EXPECT_TRUE(t.program.exited);
    EXPECT_EQ(t.program.exit_status, 0);
    EXPECT_EQ(t.program.output, testing::programming_started_line + "O.K.\r\n");
    EXPECT_EQ(t.radio_status, 0) << t.report;
    EXPECT_NE(t.report.find("bytes received: 512\n"), std::string::npos) << t.report;
    ASSERT_EQ(t.log.size(), 510u);
    EXPECT_EQ(t.received, t.log);
  }
}

TEST(EndToEnd, ARadioThatRefusesGetsOnlyWhatTheHandshakeSends) {
  const struct {
    const char* mode;
    const char* program;
    const std::string& output;
    std::vector<std::string> in_report;
  } rows[] = {
      // Switched off: CTS never asserted, nothing is sent.
      {"off",
       "chprg1",
       testing::not_in_input_mode_lines,
       {"bytes received: 0\n", "DTR at the end: off\n"}},
      // Ignores the wake-up: CTS stays asserted after the two bytes.
      {"deaf",
       "chprg2",
       testing::did_not_start_lines,
       {"bytes received: 2\n", "wake-up bytes: 2,", "DTR at the end: off\n"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    ScratchDirectory folder;
    Radio radio(folder, {"--mode", row.mode});
    ASSERT_FALSE(radio.address().empty());
    const auto outcome = testing::run_program_piped(
        programming_run(folder, row.program, "rfc2217://" + radio.address()));
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.output, row.output);
    const auto [status, report] = radio.finish();
    EXPECT_EQ(status, 0) << report;
    for (const auto& line : row.in_report) {
      EXPECT_NE(report.find(line), std::string::npos) << line << "in:\n" << report;
    }
    EXPECT_EQ(folder.read("YAESU.LOG").size(), 510u);  // written before the radio is asked
  }
}

TEST(EndToEnd, AConnectionLostMidTransferEndsWithDeviceIoError) {
  ScratchDirectory folder;
  Radio radio(folder, {"--drop-after", "100"});
  ASSERT_FALSE(radio.address().empty());
  const auto outcome =
      testing::run_program_piped(programming_run(folder, "chprg1", "rfc2217://" + radio.address()));
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output.rfind(testing::programming_started_line, 0), 0u) << outcome.output;
  EXPECT_TRUE(std::regex_search(outcome.output, report_of("Device I/O error", "CHPRG1  ")))
      << outcome.output;
  EXPECT_EQ(outcome.output.find("O.K."), std::string::npos);
  const auto [status, report] = radio.finish();
  EXPECT_NE(report.find("bytes received: 100\n"), std::string::npos) << report;
}

TEST(EndToEnd, AServerThatIsNotThereGivesDeviceUnavailable) {
  // A port nobody listens on, and one that takes the connection and never
  // says a word.
  testing::LoopbackSocket nobody(false);
  nobody.close();
  const testing::LoopbackSocket mute(true);
  // One that agrees to COM-PORT-OPTION, shows CTS asserted, and never
  // confirms a line setting: no data byte may reach it.
  testing::LoopbackServerScript unconfirming;
  unconfirming.protocol.answer_line_settings = false;
  testing::LoopbackRfc2217Server unconfirmed(unconfirming);
  const struct {
    const char* what;
    std::string com1;
  } rows[] = {
      {"nobody listens", "rfc2217://" + nobody.address()},
      {"a server that never answers", "rfc2217://" + mute.address()},
      {"a server that never confirms the line settings", "rfc2217://" + unconfirmed.address()},
      // Empty labels: the resolver refuses the name without asking a name server.
      {"a name that cannot be looked up", "rfc2217://no..such..host:7217"},
      {"a malformed address", "rfc2217://127.0.0.1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDirectory folder;
    const auto outcome = testing::run_program_piped(programming_run(folder, "chprg3", row.com1));
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_TRUE(std::regex_search(outcome.output, report_of("Device unavailable", "CHPRG3  ")))
        << outcome.output;
    EXPECT_FALSE(std::filesystem::exists(folder.file("YAESU.LOG")));
  }
  EXPECT_TRUE(unconfirmed.finish().data.empty());
}

TEST(EndToEnd, TheFirstWakeUpByteDoesNotWaitForAnswersTheRunDoesNotNeed) {
  // A server that never answers the modem-state mask or echoes DTR and RTS,
  // with a radio that holds CTS and never releases it.
  testing::LoopbackServerScript script;
  script.protocol.answer_mask = false;
  script.protocol.answer_dtr_rts = false;
  testing::LoopbackRfc2217Server server(script);
  ScratchDirectory folder;
  const auto started = std::chrono::steady_clock::now();
  const auto outcome = testing::run_program_piped(
      programming_run(folder, "chprg1", "rfc2217://" + server.address()));
  EXPECT_EQ(outcome.output, testing::did_not_start_lines);
  const testing::LoopbackServerRecord seen = server.finish();
  EXPECT_EQ(seen.data, (testing::Bytes{0x55, 0x55}));
  ASSERT_TRUE(seen.first_data_at.has_value());
  const auto to_first_byte = *seen.first_data_at - started;
  EXPECT_LT(to_first_byte, 100ms);
  std::printf("[ figure ] first wake-up byte %.1f ms after the program's start\n",
              std::chrono::duration<double, std::milli>(to_first_byte).count());
}

TEST(EndToEnd, ALostConnectionAtACtsSampleEndsWithDeviceIoErrorAndNoHandshakeMessage) {
  // A deaf radio whose connection drops right after the two wake-up bytes,
  // and a server that drops it when the first sample asks for the modem
  // state: neither is the radio releasing or lacking CTS.
  ScratchDirectory after_wake_up_folder;
  Radio deaf(after_wake_up_folder, {"--mode", "deaf", "--drop-after", "2"});
  ASSERT_FALSE(deaf.address().empty());
  testing::LoopbackServerScript dropping;
  dropping.drop_at_modem_request = 2;  // the open asks once before
  testing::LoopbackRfc2217Server at_first_sample(dropping);
  ScratchDirectory first_sample_folder;
  const struct {
    const char* what;
    const ScratchDirectory& folder;
    std::string com1;
  } rows[] = {
      {"dropped after the wake-up bytes", after_wake_up_folder, "rfc2217://" + deaf.address()},
      {"dropped during the first sample", first_sample_folder,
       "rfc2217://" + at_first_sample.address()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto outcome =
        testing::run_program_piped(programming_run(row.folder, "chprg1", row.com1));
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_TRUE(std::regex_search(outcome.output, report_of("Device I/O error", "CHPRG1  ")))
        << outcome.output;
    EXPECT_EQ(outcome.output.rfind("\r\nDevice I/O error", 0), 0u) << outcome.output;
    EXPECT_EQ(row.folder.read("YAESU.LOG").size(), 510u);
  }
  const auto [status, report] = deaf.finish();
  EXPECT_NE(report.find("bytes received: 2\n"), std::string::npos) << report;
  EXPECT_TRUE(at_first_sample.finish().data.empty());
}

}  // namespace
}  // namespace chprg

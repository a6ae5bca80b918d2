// What the programs tell the operator on standard error (hints, the summary,
// the progress line, the answer to Ctrl-C), the trace and the result file,
// and that none of it changes a byte of standard output.
#include <grp.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/console_lines.h"
#include "tests/support/emulated_radio.h"
#include "tests/support/ports_for_tests.h"
#include "tests/support/program_runner.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_directory.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using Radio = testing::EmulatedRadio;
using testing::ProgramInvocation;
using testing::ScratchDirectory;

const std::string channel_file =
    "; three channels: the third with a frequency the programs replace\r\n"
    "435.125 435.225\r\n"
    "438.500 430.900\r\n"
    "435.1 435.200\r\n";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

ProgramInvocation run_in(const ScratchDirectory& folder, const std::string& com1,
                         std::vector<std::string> arguments = {"CHANNELS.FRQ"}) {
  folder.write("CHANNELS.FRQ", channel_file);
  ProgramInvocation invocation;
  invocation.program = "chprg1";
  invocation.arguments = std::move(arguments);
  invocation.working_directory = folder.path();
  invocation.environment = testing::absent_ports();
  invocation.environment["CHPRG_COM1"] = com1;
  invocation.environment["LC_ALL"] = "C.UTF-8";
  invocation.environment["CHPRG_VERBOSE"] = "";
  invocation.environment["CHPRG_TRACE"] = "";
  invocation.environment["CHPRG_RESULT"] = "";
  return invocation;
}

// run_in() with the lines for the operator asked for, into err.txt.
ProgramInvocation verbose_run_in(const ScratchDirectory& folder, const std::string& com1) {
  ProgramInvocation invocation = run_in(folder, com1);
  invocation.environment["CHPRG_VERBOSE"] = "1";
  invocation.stderr_file = folder.file("err.txt");
  return invocation;
}

// Standard error on a terminal, standard output into `stdout_file`: what the
// terminal showed.
std::string terminal_shows(ProgramInvocation invocation, const std::string& stdout_file,
                           const std::function<void(testing::Terminal&)>& operate = {}) {
  invocation.stdout_file = stdout_file;
  const auto outcome = testing::run_program_on_terminal(invocation, [&](testing::Terminal& t) {
    if (operate) operate(t);
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_status, 0);
  return outcome.output;
}

double number_after(const std::string& text, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) return -1;
  return std::stod(match[1]);
}

TEST(OperatorLines, AMissingDeviceIsNamedOnTheTerminalAndNowhereElse) {
  ScratchDirectory folder;
  ProgramInvocation invocation = run_in(folder, folder.file("ttyUSB9"));
  invocation.environment["CHPRG_RESULT"] = folder.file("result.json");

  // Without a terminal: the behaviour's bytes, and nothing on standard error.
  invocation.stderr_file = folder.file("quiet.err");
  const std::string plain = testing::run_program_piped(invocation).output;
  EXPECT_NE(plain.find("Device unavailable in module CHPRG1"), std::string::npos) << plain;
  EXPECT_EQ(folder.read("quiet.err"), "");
  EXPECT_TRUE(holds(folder.read("result.json"),
                    "\"outcome\":\"error\",\"error\":{\"number\":68,\"message\":\"Device "
                    "unavailable\",\"position\":\""))
      << folder.read("result.json");

  // Standard error on a terminal: the hint; standard output byte for byte.
  invocation.stderr_file.clear();
  const std::string shown = terminal_shows(invocation, folder.file("out.txt"));
  EXPECT_EQ(folder.read("out.txt"), plain);
  EXPECT_TRUE(holds(
      shown, "chprg1: COM1 is " + folder.file("ttyUSB9") + " (from CHPRG_COM1): no such device."))
      << shown;
  EXPECT_TRUE(holds(shown, "chprg-ports lists the serial ports.\n")) << shown;
  EXPECT_FALSE(holds(shown, "Device unavailable"));  // that went to the file

  // The same run with standard error redirected shows none of it.
  invocation.stderr_file = folder.file("redirected.err");
  terminal_shows(invocation, folder.file("out2.txt"));
  EXPECT_EQ(folder.read("out2.txt"), plain);
  EXPECT_EQ(folder.read("redirected.err"), "");

  // CHPRG_VERBOSE=1 asks for the lines in a file as well.
  invocation.environment["CHPRG_VERBOSE"] = "1";
  invocation.stderr_file = folder.file("verbose.err");
  EXPECT_EQ(testing::run_program_piped(invocation).output, plain);
  EXPECT_TRUE(holds(folder.read("verbose.err"), "no such device")) << folder.read("verbose.err");
}

TEST(OperatorLines, APortTheUserMayNotOpenNamesAGroupOnlyWhereJoiningItHelps) {
  const group* dialout = ::getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout on this host";
  struct Row {
    const char* what;
    mode_t mode;
    gid_t group;
    bool names_group;  // else: ask for access, or a udev rule
  };
  for (const Row& row :
       {Row{"0660 root:dialout", 0660, dialout->gr_gid, true},
        Row{"0600 root:root", 0600, 0, false}, Row{"0660 root:root", 0660, 0, false},
        Row{"0600 root:dialout (the group may not open it)", 0600, dialout->gr_gid, false}}) {
    SCOPED_TRACE(row.what);
    ScratchDirectory folder;
    folder.write("ttyUSB7", "");
    ASSERT_EQ(::chown(folder.file("ttyUSB7").c_str(), 0, row.group), 0);
    ASSERT_EQ(::chmod(folder.file("ttyUSB7").c_str(), row.mode), 0);
    ProgramInvocation invocation = verbose_run_in(folder, folder.file("ttyUSB7"));
    ::chmod(folder.path().c_str(), 0777);  // the log is written there
    invocation.unprivileged = true;        // uid and gid 65534, no other group
    const auto outcome = testing::run_program_piped(invocation);
    EXPECT_TRUE(holds(outcome.output, "Permission denied in module CHPRG1")) << outcome.output;
    const std::string said = folder.read("err.txt");
    const std::string opening =
        "chprg1: COM1 is " + folder.file("ttyUSB7") + ": you may not open it";
    EXPECT_TRUE(holds(said, opening)) << said;
    EXPECT_FALSE(holds(said, "usermod -aG root")) << said;
    if (row.names_group) {
      EXPECT_TRUE(holds(said,
                        "It belongs to the group dialout: join it with \"sudo usermod -aG "
                        "dialout $USER\", then log in again.\n"))
          << said;
    } else {
      EXPECT_FALSE(holds(said, "usermod")) << said;
      EXPECT_TRUE(holds(said, "Ask the system's administrator for access, or have a udev rule"))
          << said;
    }
  }
}

TEST(OperatorLines, ASecondWordThatIsNoPortSaysThatComOneIsUsedAndHowToMapTheDevice) {
  ScratchDirectory folder;
  ProgramInvocation invocation =
      run_in(folder, folder.file("ttyS0"), {"CHANNELS.FRQ", "/dev/ttyUSB0"});
  invocation.stderr_file.clear();
  const std::string shown = terminal_shows(invocation, folder.file("out.txt"));
  EXPECT_TRUE(holds(shown,
                    "chprg1: \"/dev/ttyUSB0\" is no port: the programs take 1 or 2 there "
                    "(COM1, COM2), so this run uses COM1 (" +
                        folder.file("ttyS0") +
                        "). To use /dev/ttyUSB0, set CHPRG_COM1: CHPRG_COM1=/dev/ttyUSB0\n"))
      << shown;
  // Standard output is the behaviour's: the same as without the word.
  ProgramInvocation plain = run_in(folder, folder.file("ttyS0"));
  plain.stderr_file = folder.file("plain.err");
  EXPECT_EQ(folder.read("out.txt"), testing::run_program_piped(plain).output);
}

TEST(OperatorLines, TheHintsSpeakTheOperatorsLanguage) {
  ScratchDirectory folder;
  ProgramInvocation invocation = run_in(folder, folder.file("ttyUSB9"), {"NINCS.FRQ"});
  const struct {
    const char* locale;
    const char* shown;
  } cases[] = {
      {"hu_HU.UTF-8", "nincs NINCS.FRQ fájl itt: "},
      {"hu_HU.ISO-8859-2", "nincs NINCS.FRQ fajl itt: "},  // accents taken off
      {"en_GB.UTF-8", "there is no file NINCS.FRQ in "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    invocation.environment["LC_ALL"] = c.locale;
    const std::string shown = terminal_shows(invocation, folder.file("out.txt"));
    EXPECT_TRUE(holds(shown, c.shown)) << shown;
    EXPECT_TRUE(holds(folder.read("out.txt"), "File not found in module CHPRG1"));
  }
}

TEST(OperatorLines, MessagesOnATerminalThatIsNotUtf8LoseTheirAccents) {
  ScratchDirectory folder;
  ProgramInvocation invocation = run_in(folder, folder.file("ttyUSB9"), {"/?"});
  const struct {
    const char* locale;
    std::string first_line;
  } cases[] = {
      {"C", "Hasznalat:         4261_PRG [Bemeno file] [Soros port szama]\r\n"},
      {"hu_HU.ISO-8859-2", "Hasznalat:         4261_PRG [Bemeno file] [Soros port szama]\r\n"},
      {"C.UTF-8",
       "Haszn\u00E1lat:         4261_PRG [Bemen\u00F4 file] [Soros port sz\u00E1ma]\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    invocation.environment["LC_ALL"] = c.locale;
    const auto outcome = testing::run_program_on_terminal(invocation, [](testing::Terminal&) {});
    EXPECT_EQ(outcome.output.substr(0, c.first_line.size()), c.first_line);
  }
  // Redirected, the bytes stay code page 437 whatever the locale.
  invocation.environment["LC_ALL"] = "C";
  EXPECT_EQ(testing::run_program_piped(invocation).output.substr(0, 13), "Haszn\xA0lat:   ");
}

TEST(OperatorLines, TheRadiosRefusalsAreExplained) {
  const struct {
    const char* mode;
    const char* hint;
    const char* outcome;
  } cases[] = {
      {"off", "chprg1: CTS is not asserted on COM1 (rfc2217://", "not_ready"},
      {"deaf", "the two wake-up bytes: the radio did not start receiving", "not_started"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ScratchDirectory folder;
    Radio radio(folder, {"--mode", c.mode});
    ASSERT_FALSE(radio.address().empty());
    ProgramInvocation invocation = run_in(folder, radio.url());
    invocation.environment["CHPRG_RESULT"] = folder.file("result.json");
    const std::string shown = terminal_shows(invocation, folder.file("out.txt"));
    EXPECT_TRUE(holds(shown, c.hint)) << shown;
    if (std::string(c.mode) == "off") {
      EXPECT_EQ(folder.read("out.txt"), testing::not_in_input_mode_lines);
      EXPECT_TRUE(holds(shown, "chprg-ports --watch COM1 shows the line.")) << shown;
    }
    EXPECT_TRUE(holds(shown, "chprg1: 3 channels from CHANNELS.FRQ to COM1 (" + radio.url()))
        << shown;
    EXPECT_TRUE(holds(folder.read("result.json"),
                      std::string("\"outcome\":\"") + c.outcome + "\",\"port\":\"COM1\""))
        << folder.read("result.json");
    radio.finish();

    // The same run with standard error redirected: not a word of it there.
    Radio again(folder, {"--mode", c.mode});
    ASSERT_FALSE(again.address().empty());
    invocation.environment["CHPRG_COM1"] = again.url();
    invocation.stderr_file = folder.file("err.txt");
    terminal_shows(invocation, folder.file("out2.txt"));
    EXPECT_EQ(folder.read("out2.txt"), folder.read("out.txt"));
    EXPECT_EQ(folder.read("err.txt"), "");
    again.finish();
  }
}

TEST(OperatorLines, ASpreadsheetsByteOrderMarkAndDecimalCommasAreNamedBeforeTheTransfer) {
  ScratchDirectory folder;
  Radio radio(folder, {"--mode", "off"});
  ASSERT_FALSE(radio.address().empty());
  ProgramInvocation invocation = verbose_run_in(folder, radio.url());
  folder.write("CHANNELS.FRQ",
               "\xEF\xBB\xBF; from a spreadsheet\r\n435.125 435.225\r\n"
               "434,500 434,500\r\n");
  testing::run_program_piped(invocation);
  const std::string hint = folder.read("err.txt");
  EXPECT_TRUE(holds(hint,
                    "the file begins with a UTF-8 byte order mark, read as text of its first field "
                    "(save it as plain text), line 3 has decimal commas, and a comma ends a field "
                    "(write \"434.500 434.500\"); chprg-check CHANNELS.FRQ shows why\n"))
      << hint;
  radio.finish();
}

TEST(OperatorLines, ALinkLostInTheTransferLeavesAPartialImage) {
  ScratchDirectory folder;
  Radio radio(folder, {"--drop-after", "100"});
  ASSERT_FALSE(radio.address().empty());
  ProgramInvocation invocation = verbose_run_in(folder, radio.url());
  const auto outcome = testing::run_program_piped(invocation);
  EXPECT_TRUE(holds(outcome.output, "Device I/O error in module CHPRG1")) << outcome.output;
  const std::string hint = folder.read("err.txt");
  EXPECT_TRUE(std::regex_search(hint, std::regex("chprg1: the link on COM1 \\(rfc2217://[^)]+\\) "
                                                 "failed after 1[0-9][0-9] of 512 bytes")))
      << hint;
  EXPECT_TRUE(holds(hint, "partial image. Put it back into input mode and run again.")) << hint;
  radio.finish();
}

// One full transfer serves the progress line, the answer to Ctrl-C, the
// trace and the pacing check together: each would cost 22 s on its own.
TEST(OperatorLines, AFullTransferShowsItsProgressAndLeavesTheScreenAsTheBehaviourSays) {
  ScratchDirectory folder;
  constexpr double nominal_gap_ms = 40.0 * 10 * 128 / 1193182.0 * 1000.0;
  Radio radio(folder, {"--min-gap-ms", std::to_string(nominal_gap_ms - 1.0)});
  ASSERT_FALSE(radio.address().empty());
  ProgramInvocation invocation = run_in(folder, radio.url());
  invocation.environment["CHPRG_TRACE"] = folder.file("trace.txt");
  invocation.environment["CHPRG_RESULT"] = folder.file("result.json");
  invocation.time_limit = 60s;
  const std::string shown = terminal_shows(invocation, folder.file("out.txt"), [](auto& terminal) {
    ASSERT_TRUE(terminal.wait_for("/510 bytes sent", 5s));
    terminal.type("\x03");
    ASSERT_TRUE(terminal.wait_for("Ctrl-C does not stop the transfer", 2s));
    terminal.type("\x03");  // a second one is answered no more
  });
  const auto [radio_status, report] = radio.finish();

  // Standard output: exactly the behaviour's messages.
  EXPECT_EQ(folder.read("out.txt"), testing::programming_started_line + "O.K.\r\n");
  // Standard error: the summary and the warning, the progress drawn in
  // place, Ctrl-C answered once, and the line taken off at the end.
  EXPECT_TRUE(holds(shown, "chprg1: 3 channels from CHANNELS.FRQ to COM1 (" + radio.url() + ")\n"))
      << shown;
  EXPECT_TRUE(holds(shown,
                    "chprg1: 1 frequency was replaced by 435.000 MHz (line 4 \"435.1\"); "
                    "chprg-check CHANNELS.FRQ shows why\n"))
      << shown;
  EXPECT_TRUE(std::regex_search(shown, std::regex("\rchprg1: COM1  [0-9]+/510 bytes sent, 2[0-2] "
                                                  "s left\x1b\\[K")))
      << shown;
  const std::size_t drawn = count_of(shown, "/510 bytes sent");
  EXPECT_GE(drawn, 40u);   // a few times a second for 22 s
  EXPECT_LE(drawn, 120u);  // and no more
  EXPECT_EQ(count_of(shown, "Ctrl-C does not stop the transfer"), 1u) << shown;
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown.substr(shown.size() - 80);

  // The pacing is the behaviour's: no gap below the nominal less 1 ms.
  EXPECT_EQ(radio_status, 0) << report;
  EXPECT_TRUE(holds(report, "image bytes: 510 of 510\n")) << report;
  const double min_gap = number_after(report, "gaps between image bytes: 509, min ([0-9.]+) ms");
  const double median_gap = number_after(report, "median ([0-9.]+) ms");
  const double image_s = number_after(report, "image transfer: ([0-9.]+) s");
  EXPECT_GE(min_gap, nominal_gap_ms - 1.0) << report;
  EXPECT_NEAR(median_gap, nominal_gap_ms, nominal_gap_ms / 100) << report;

  // The trace: every byte with its time, agreeing with the radio's arrivals.
  const std::string trace = folder.read("trace.txt");
  std::vector<double> byte_ms;
  std::smatch match;
  const std::regex byte_line(R"(\n([0-9]+) BYTE 0x([0-9A-F]{2}) index=([0-9]+))");
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), byte_line);
       it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(std::stoi((*it)[3]), static_cast<int>(byte_ms.size()));
    byte_ms.push_back(std::stod((*it)[1]) / 1000.0);
  }
  ASSERT_EQ(byte_ms.size(), 512u) << trace.substr(0, 400);
  const std::string received = folder.read("received.bin");
  EXPECT_EQ(received, folder.read("YAESU.LOG"));
  std::vector<double> gaps;
  for (std::size_t i = 3; i < byte_ms.size(); ++i) gaps.push_back(byte_ms[i] - byte_ms[i - 1]);
  std::vector<double> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_NEAR(sorted.front(), min_gap, 1.0);
  EXPECT_NEAR(sorted[sorted.size() / 2], median_gap, 1.0);
  EXPECT_NEAR((byte_ms.back() - byte_ms[2]) / 1000.0, image_s, 0.001);
  for (const char* event : {"OPEN port=COM1 device=rfc2217://", "DTR 1", "RTS 0", "CTS 16 asserted",
                            "CTS 0 negated", "DTR 0", "CLOSE port=COM1"}) {
    EXPECT_TRUE(holds(trace, std::string(" ") + event)) << event << " in:\n"
                                                        << trace.substr(0, 400);
  }
  EXPECT_TRUE(holds(folder.read("result.json"),
                    "\"outcome\":\"ok\",\"port\":\"COM1\",\"device\":\"" + radio.url() +
                        "\",\"channel_file\":\"CHANNELS.FRQ\",\"channels\":3,\"bytes_sent\":512,"))
      << folder.read("result.json");
}

TEST(OperatorLines, ATraceThatCannotBeWrittenIsSaidAndChangesNothingElse) {
  ScratchDirectory folder;
  ProgramInvocation invocation = run_in(folder, folder.file("ttyUSB9"));
  invocation.stderr_file = folder.file("err.txt");
  const std::string plain = testing::run_program_piped(invocation).output;
  invocation.environment["CHPRG_TRACE"] = folder.file("no/such/folder/trace.txt");
  EXPECT_EQ(testing::run_program_piped(invocation).output, plain);
  EXPECT_TRUE(holds(folder.read("err.txt"), "chprg1: the trace could not be written to " +
                                                folder.file("no/such/folder/trace.txt")))
      << folder.read("err.txt");
}

TEST(OperatorLines, ATraceOrResultThatWouldOverwriteTheRunsOwnFilesIsRefused) {
  ScratchDirectory folder;
  const auto run = [&](const std::map<std::string, std::string>& variables) {
    Radio radio(folder, {"--mode", "off"});  // the log is written, then the refusal
    ProgramInvocation invocation = verbose_run_in(folder, radio.url());
    for (const auto& [name, value] : variables) invocation.environment[name] = value;
    const std::string output = testing::run_program_piped(invocation).output;
    radio.finish();
    return output;
  };
  const std::string plain = run({});
  const std::string log = folder.read("YAESU.LOG");
  ASSERT_EQ(log.size(), 510u);
  std::filesystem::create_directory(folder.file("FOLDER"));

  const struct {
    const char* why;
    std::map<std::string, std::string> variables;
    std::string said;
  } rows[] = {
      {"the trace by the log's name",
       {{"CHPRG_TRACE", "YAESU.LOG"}},
       "chprg1: CHPRG_TRACE = YAESU.LOG: that is YAESU.LOG, which the run writes"},
      {"the trace by the log's full path",
       {{"CHPRG_TRACE", folder.file("YAESU.LOG")}},
       "that is YAESU.LOG, which the run writes; it is left alone and no trace is written."},
      {"the result by the log's name",
       {{"CHPRG_RESULT", "YAESU.LOG"}},
       "it is left alone and no result is written."},
      {"the result by the channel file's path",
       {{"CHPRG_RESULT", folder.file("CHANNELS.FRQ")}},
       "that is the channel file; it is left alone and no result is written."},
      {"the trace as a folder", {{"CHPRG_TRACE", "FOLDER"}}, "that is a folder; no trace"},
      {"both naming one new file",
       {{"CHPRG_TRACE", "records.txt"}, {"CHPRG_RESULT", folder.file("records.txt")}},
       "CHPRG_RESULT names the same file; neither the trace nor the result is written."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(run(row.variables), plain);
    EXPECT_EQ(folder.read("YAESU.LOG"), log);
    EXPECT_EQ(folder.read("CHANNELS.FRQ"), channel_file);
    EXPECT_FALSE(std::filesystem::exists(folder.file("records.txt")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("FOLDER")));
    EXPECT_TRUE(holds(folder.read("err.txt"), row.said)) << folder.read("err.txt");
    EXPECT_EQ(count_of(folder.read("err.txt"), "chprg1: CHPRG_"), 1u) << folder.read("err.txt");
  }
}

}  // namespace
}  // namespace chprg

// A run stopped from outside (SIGTERM, SIGHUP, SIGQUIT): it stops at the
// next pause, closes the channel file and the link (DTR dropped), sends
// nothing more, and the process then ends by the same signal.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/ports_for_tests.h"
#include "tests/support/program_runner.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_directory.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ChildProcess;
using testing::ProgramInvocation;
using testing::ScratchDirectory;

const std::string progress =
    "A programoz\xA0s megkezd\x93"
    "d\x94tt. V\xA0rj kb. 21 mp-et !\r\n";

// chprg-radio on a free loopback port for one session.
struct Radio {
  explicit Radio(const std::string& mode)
      : process({testing::built_program("chprg-radio"), "--listen", "127.0.0.1:0", "--once",
                 "--mode", mode}) {
    const auto line = process.read_line(10s);
    if (line && line->rfind("listening on ", 0) == 0) address = "rfc2217://" + line->substr(13);
  }
  std::string finish() {
    process.wait(20s);
    return process.rest_of_output();
  }
  ChildProcess process;
  std::string address;
};

// `program` reading PIPE.FRQ of `folder`, a FIFO that no one opens to write,
// for up to 20 s.
ProgramInvocation reading_a_lone_fifo(const ScratchDirectory& folder, const char* program) {
  EXPECT_EQ(::mkfifo(folder.file("PIPE.FRQ").c_str(), 0644), 0);
  ProgramInvocation invocation;
  invocation.program = program;
  invocation.arguments = {"PIPE.FRQ"};
  invocation.working_directory = folder.path();
  invocation.time_limit = 20s;
  return invocation;
}

double seconds_after(const std::string& text, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) return -1;
  return std::stod(match[1]);
}

// Sends `signal_number` once `delay` has passed from now; `signalled` holds
// when it was sent.
void signal_after(ProgramInvocation& invocation, Clock::duration delay, int signal_number,
                  std::optional<Clock::time_point>& signalled) {
  const auto begun = Clock::now();
  invocation.watch = [&signalled, begun, delay, signal_number](const std::string&, int pid) {
    if (!signalled && Clock::now() - begun >= delay) {
      signalled = Clock::now();
      ::kill(pid, signal_number);
    }
  };
}

TEST(StopSignal, MidTransferTheLinkDropsDtrAndTheProcessEndsByTheSignal) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    ScratchDirectory folder;
    folder.write("CHANNELS.FRQ", "435.125 435.225\r\n");
    Radio radio("ready");
    ASSERT_FALSE(radio.address.empty());

    ProgramInvocation invocation;
    invocation.program = "chprg1";
    invocation.arguments = {"CHANNELS.FRQ"};
    invocation.working_directory = folder.path();
    invocation.environment = testing::absent_ports();
    invocation.environment["CHPRG_COM1"] = radio.address;
    invocation.time_limit = 40s;
    std::optional<Clock::time_point> started, signalled;
    invocation.watch = [&](const std::string& output, int pid) {
      if (!started && output.find(progress) != std::string::npos) started = Clock::now();
      if (started && !signalled && Clock::now() - *started >= 1s) {
        signalled = Clock::now();
        ::kill(pid, signal_number);
      }
    };
    const auto outcome = testing::run_program_piped(invocation);
    const auto ended = Clock::now();
    ASSERT_TRUE(signalled.has_value()) << outcome.output;

    EXPECT_FALSE(outcome.exited);
    EXPECT_EQ(outcome.signal_number, signal_number);
    EXPECT_EQ(outcome.output, progress);  // no report, no "O.K."
    EXPECT_LT(ended - *signalled, 2s);    // one pause, then the close-down's bounded waits

    const std::string report = radio.finish();
    EXPECT_NE(report.find("DTR at the end: off\n"), std::string::npos) << report;
    // The last image byte left no later than the signal (the progress text
    // is shown just before the first one).
    const double sent_for = seconds_after(report, "image transfer: ([0-9.]+) s");
    const double signal_at = std::chrono::duration<double>(*signalled - *started).count();
    EXPECT_GE(sent_for, 0.5) << report;
    EXPECT_LE(sent_for, signal_at + 0.02) << report;
    EXPECT_EQ(report.find("image bytes: 510 of 510"), std::string::npos) << report;
  }
}

TEST(StopSignal, ARunWaitingForItsChannelFileClosesDownToo) {
  // The channel file is a terminal that never sends ("COM1:"); the link
  // (COM2) is open on the server by then and must see DTR dropped.
  testing::PseudoTerminal keyboardless;
  Radio radio("ready");
  ASSERT_FALSE(radio.address.empty());
  ScratchDirectory folder;
  ProgramInvocation invocation;
  invocation.program = "chprg2";
  invocation.arguments = {"COM1:", "2"};
  invocation.working_directory = folder.path();
  invocation.environment = keyboardless.as("COM1");
  invocation.environment["CHPRG_COM2"] = radio.address;
  invocation.time_limit = 20s;
  std::optional<Clock::time_point> signalled;
  signal_after(invocation, 1s, SIGTERM, signalled);
  const auto outcome = testing::run_program_piped(invocation);
  ASSERT_TRUE(signalled.has_value());
  EXPECT_EQ(outcome.signal_number, SIGTERM);
  EXPECT_EQ(outcome.output, "");
  const std::string report = radio.finish();
  EXPECT_NE(report.find("DTR at the end: off\n"), std::string::npos) << report;
  EXPECT_NE(report.find("bytes received: 0\n"), std::string::npos) << report;
  EXPECT_FALSE(std::filesystem::exists(folder.file("YAESU.LOG")));
}

TEST(StopSignal, AFifoWithoutAWriterGivesWayToTheSignal) {
  ScratchDirectory folder;
  ProgramInvocation invocation = reading_a_lone_fifo(folder, "chprg3");
  std::optional<Clock::time_point> signalled;
  signal_after(invocation, 500ms, SIGQUIT, signalled);
  const auto outcome = testing::run_program_piped(invocation);
  EXPECT_EQ(outcome.signal_number, SIGQUIT);
  EXPECT_EQ(outcome.output, "");
}

TEST(StopSignal, AChannelFileThatNeverEndsGivesWayToTheSignal) {
  // Reads that never wait, so no blocking call is interrupted: a sparse
  // file of 4 GiB, a FIFO whose writer keeps ahead, the zero device by its
  // DOS path, and the zero device as standard input. The signal comes 2 s into the reading; the run
  // ends by it within 1 s, with DTR dropped at the radio (COM1) and nothing sent.
  ::signal(SIGPIPE, SIG_IGN);  // the FIFO's writer outlives its reader
  const struct {
    const char* what;
    const char* name;
  } rows[] = {
      {"a sparse file of 4 GiB", "BIG.FRQ"},
      {"a FIFO whose writer is ahead", "PIPE.FRQ"},
      {"the zero device", "C:\\DEV\\ZERO"},
      {"standard input that never ends", "KYBD:"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDirectory folder;
    folder.write("BIG.FRQ", "");
    ASSERT_EQ(::truncate(folder.file("BIG.FRQ").c_str(), off_t{4} << 30), 0);
    ASSERT_EQ(::mkfifo(folder.file("PIPE.FRQ").c_str(), 0644), 0);
    std::atomic<bool> reading_over{false};
    std::thread writer([&] {
      if (std::string(row.name) != "PIPE.FRQ") return;
      const int fifo = ::open(folder.file("PIPE.FRQ").c_str(), O_WRONLY);
      if (fifo < 0) return;
      const std::string zeros(64 * 1024, '\0');
      while (!reading_over && ::write(fifo, zeros.data(), zeros.size()) > 0) {
      }
      ::close(fifo);
    });
    Radio radio("ready");
    ASSERT_FALSE(radio.address.empty());

    ProgramInvocation invocation;
    invocation.program = "chprg1";
    invocation.arguments = {row.name};
    invocation.working_directory = folder.path();
    invocation.environment = testing::absent_ports();
    invocation.environment["CHPRG_COM1"] = radio.address;
    invocation.environment["CHPRG_RESULT"] = folder.file("result.json");
    invocation.time_limit = 20s;
    if (std::string(row.name) == "KYBD:") {
      invocation.before_exec = [] {
        const int zero = ::open("/dev/zero", O_RDONLY);
        return zero >= 0 && ::dup2(zero, 0) == 0;
      };
    }
    std::optional<Clock::time_point> signalled;
    signal_after(invocation, 2s, SIGTERM, signalled);
    const auto outcome = testing::run_program_piped(invocation);
    const auto ended = Clock::now();
    reading_over = true;
    if (std::string(row.name) == "PIPE.FRQ" && !signalled) {
      // The program never opened the FIFO: let the writer's open return.
      ::close(::open(folder.file("PIPE.FRQ").c_str(), O_RDONLY | O_NONBLOCK));
    }
    writer.join();
    ASSERT_TRUE(signalled.has_value()) << outcome.output;
    EXPECT_FALSE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.signal_number, SIGTERM);
    EXPECT_EQ(outcome.output, "");
    EXPECT_LT(ended - *signalled, 1s);
    const std::string report = radio.finish();
    EXPECT_NE(report.find("DTR at the end: off\n"), std::string::npos) << report;
    EXPECT_NE(report.find("bytes received: 0\n"), std::string::npos) << report;
    EXPECT_FALSE(std::filesystem::exists(folder.file("YAESU.LOG")));
    const std::string result = folder.read("result.json");
    EXPECT_NE(result.find("\"outcome\":\"stopped\""), std::string::npos) << result;
    EXPECT_NE(result.find("\"bytes_sent\":0,"), std::string::npos) << result;
  }
}

TEST(StopSignal, AnIgnoredSignalStaysIgnored) {
  // Started as nohup starts it: SIGHUP is ignored and changes nothing; the
  // SIGTERM after it ends the run.
  ScratchDirectory folder;
  ProgramInvocation invocation = reading_a_lone_fifo(folder, "chprg1");
  invocation.ignore_hangup = true;
  int sent = 0;
  const auto begun = Clock::now();
  invocation.watch = [&](const std::string&, int pid) {
    if (sent == 0 && Clock::now() - begun >= 300ms) {
      ::kill(pid, SIGHUP);
      sent = 1;
    } else if (sent == 1 && Clock::now() - begun >= 800ms) {
      ::kill(pid, SIGTERM);
      sent = 2;
    }
  };
  const auto outcome = testing::run_program_piped(invocation);
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(outcome.signal_number, SIGTERM);
}

}  // namespace
}  // namespace chprg

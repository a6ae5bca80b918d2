// Every run-time error that the programs can produce on this host, made to
// really happen to the release program: one row per set-up. Each row checks
// the exact report, exit status 0, what became of "YAESU.LOG", that nothing
// reached the radio after the failure, and, for rows that got as far as the
// port, that the server saw DTR dropped at the end.
//
// Not reproducible here, so not in the table:
//   7  "Out of memory"  the port's buffers cannot be obtained; a host port
//                       has no buffers of the program's to obtain.
//   24 "Device timeout" a transmitter that takes no byte: a pseudo-terminal
//                       never shows CTS, so nothing is sent to one, and a TCP
//                       link absorbs all 512 bytes. The scripted device of the
//                       link's unit tests covers it.
//   25 "Device fault", 27 "Out of paper", 71 "Disk not ready",
//   72 "Disk-media error"
//                       need failing hardware (a write fault, a printer, a
//                       drive that is not ready or unreadable), which no test
//                       here can make without a real device.

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "errors/error_number.h"
#include "errors/message_catalogue.h"
#include "errors/run_time_error.h"
#include "tests/support/child_process.h"
#include "tests/support/ports_for_tests.h"
#include "tests/support/program_runner.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/scratch_directory.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ProgramInvocation;
using testing::ProgramOutcome;
using testing::ScratchDirectory;

const std::string progress =
    "A programoz\xA0s megkezd\x93"
    "d\x94tt. V\xA0rj kb. 21 mp-et !\r\n";
const std::string channels = "435.125 435.225\r\n438.500 430.900\r\n";
const std::string earlier_log = "the log of an earlier run\n";

// What a row's run leaves of "YAESU.LOG".
enum class Log {
  untouched,    // an earlier log stays as it was
  kept_as_set,  // the row's own YAESU.LOG (a directory, a link, a full disk) stays
  full,         // all 510 bytes: the failure came after the log
  cut_short,    // fewer than 510 bytes: what the medium took
};

// The server that stands for the port, for rows that get as far as the port.
enum class Server {
  none,
  radio,
  dropping_at_wake_up,  // hangs up after the first wake-up byte
  dropping,             // hangs up after the wake-up and 100 bytes of the image
};

// The exit codes by which the child says that the machine refused a row's
// preparation (a private mount namespace, an unprivileged user).
constexpr int refused_mount = 125;
constexpr int refused_user = 126;

struct Scene {
  ScratchDirectory folder;
  ProgramInvocation invocation;
  std::vector<std::shared_ptr<void>> keep;  // ports, descriptors: alive during the run
  std::string port = "COM1";                // the port the server stands for
};

struct Row {
  const char* name;  // the test's name
  int error;
  const char* setup;
  std::function<void(Scene&)> arrange;
  Server server = Server::none;
  Log log = Log::untouched;
  std::string before = {};  // output ahead of the report
  int bytes_at_server = 0;  // data bytes the server received: none after the failure
};

// Makes the child enter a private mount namespace and mount what the row
// needs before it becomes the program; system calls only.
void in_private_namespace(Scene& scene, std::function<bool()> mounts) {
  scene.invocation.before_exec = [mounts] {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mounts();
  };
}

void channel_file(Scene& scene, const std::string& name, const std::string& content) {
  scene.folder.write(name, content);
  scene.invocation.arguments = {name};
}

void plain_channels(Scene& scene) {
  channel_file(scene, "CHANNELS.FRQ", channels);
}

std::function<void(Scene&)> text(std::string content) {
  return [content](Scene& s) { channel_file(s, "CHANNELS.FRQ", content); };
}

std::function<void(Scene&)> arguments(std::vector<std::string> words) {
  return [words](Scene& s) { s.invocation.arguments = words; };
}

const Row table[] = {
    // The channel file's texts.
    {"Overflow", error_number::overflow, "a frequency too large for single precision",
     text("1e40 435.225\r\n"), Server::radio},
    {"TypeMismatch", error_number::type_mismatch, "an integer suffix its number does not fit",
     text("435125% 435.225\r\n"), Server::radio},
    {"InputPastEnd", error_number::input_past_end_of_file, "only blanks where a field starts",
     text(channels + "   "), Server::radio},
    {"OutOfStringSpace", error_number::out_of_string_space, "an endless field under prlimit --as",
     [](Scene& s) {
       channel_file(s, "ENDLESS.FRQ", std::string(24 << 20, 'A'));
       s.invocation.address_space_limit = 16L << 20;
     },
     Server::radio},

    // Opening the channel file: the port is never opened.
    {"FileNotFound", error_number::file_not_found, "a channel file that does not exist",
     arguments({"MISSING.FRQ"})},
    {"BadFileMode", error_number::bad_file_mode, "SCRN: as the channel file", arguments({"SCRN:"})},
    {"BadFileName", error_number::bad_file_name, "a wildcard in the name", arguments({"CH*.FRQ"})},
    {"PathNotFound", error_number::path_not_found, "a directory that does not exist",
     arguments({"NODIR\\CHANNELS.FRQ"})},
    {"NoSuchDrive", error_number::device_unavailable, "a drive that does not exist",
     arguments({"Q:CHANNELS.FRQ"})},
    {"PipeDevice", error_number::device_unavailable, "PIPE: as the channel file",
     arguments({"PIPE:"})},

    // Opening the port.
    {"AbsentPort", error_number::device_unavailable, "a port whose device does not exist",
     plain_channels},
    {"LockedPort", error_number::permission_denied, "a port another process holds locked",
     [](Scene& s) {
       plain_channels(s);
       auto port = std::make_shared<testing::PseudoTerminal>();
       s.invocation.environment = port->as("COM1");
       const int lock = ::open(port->path().c_str(), O_RDWR | O_NOCTTY);
       ::flock(lock, LOCK_EX);
       s.keep = {port, std::shared_ptr<void>(nullptr, [lock](void*) { ::close(lock); })};
     }},
    {"ForbiddenPort", error_number::permission_denied, "a port an unprivileged user may not open",
     [](Scene& s) {
       plain_channels(s);
       ::chmod(s.folder.path().c_str(), 0777);
       auto port = std::make_shared<testing::PseudoTerminal>();
       s.invocation.environment = port->as("COM1");
       s.invocation.unprivileged = true;
       s.keep = {port};
     }},

    // Writing the log: nothing is sent.
    {"FileAlreadyOpen", error_number::file_already_open, "the channel file is YAESU.LOG itself",
     [](Scene& s) { channel_file(s, "YAESU.LOG", channels); }, Server::radio, Log::kept_as_set},
    {"LogIsADirectory", error_number::path_file_access_error, "YAESU.LOG is a directory",
     [](Scene& s) {
       plain_channels(s);
       std::filesystem::create_directory(s.folder.file("YAESU.LOG"));
     },
     Server::radio, Log::kept_as_set},
    {"LogOnDevFull", error_number::device_io_error, "YAESU.LOG is a link to /dev/full",
     [](Scene& s) {
       plain_channels(s);
       std::filesystem::create_symlink("/dev/full", s.folder.file("YAESU.LOG"));
     },
     Server::radio, Log::kept_as_set},
    {"FileSizeLimit", error_number::disk_full, "prlimit --fsize 100, SIGXFSZ ignored",
     [](Scene& s) {
       plain_channels(s);
       s.invocation.file_size_limit = 100;
     },
     Server::radio, Log::cut_short},
    {"FullTmpfs", error_number::disk_full, "a full small tmpfs",
     [](Scene& s) {
       const std::string disk = s.folder.file("disk");
       std::filesystem::create_directory(disk);
       s.invocation.working_directory = disk;
       s.invocation.arguments = {"CHANNELS.FRQ"};
       in_private_namespace(s, [disk] {
         if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8k") != 0) return false;
         if (::chdir(disk.c_str()) != 0) return false;
         const int file = ::open("CHANNELS.FRQ", O_WRONLY | O_CREAT, 0644);
         const bool wrote = file >= 0 && ::write(file, "435.125 435.225\r\n", 17) == 17;
         ::close(file);
         const int fill = ::open("FILL", O_WRONLY | O_CREAT, 0644);
         static char block[4096];
         while (fill >= 0 && ::write(fill, block, sizeof block) > 0) {
         }
         ::close(fill);
         return wrote;
       });
     },
     Server::radio, Log::kept_as_set},
    {"TooManyFiles", error_number::too_many_files, "prlimit --nofile 5: no descriptor for the log",
     [](Scene& s) {
       plain_channels(s);
       s.invocation.open_files_limit = 5;
     },
     Server::radio},
    {"ReadOnlyMount", error_number::permission_denied, "YAESU.LOG on a read-only bind mount",
     [](Scene& s) {
       plain_channels(s);
       const std::string folder = s.folder.path();
       in_private_namespace(s, [folder] {
         // The working directory is entered again: the old one is the folder
         // under the mount.
         return ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                        nullptr) == 0 &&
                ::chdir(folder.c_str()) == 0;
       });
     },
     Server::radio},

    // Failures with the port open and the radio waiting.
    {"HungUpChannelTerminal", error_number::device_io_error,
     "the terminal of a COM1: channel file hangs up mid-read",
     [](Scene& s) {
       auto terminal = std::make_shared<testing::PseudoTerminal>();
       s.invocation.arguments = {"COM1:", "2"};
       s.invocation.environment["CHPRG_COM1"] = terminal->path();
       s.port = "COM2";
       const auto begun = std::chrono::steady_clock::now();
       auto hung_up = std::make_shared<bool>(false);
       s.invocation.watch = [terminal, begun, hung_up](const std::string&, int) {
         if (!*hung_up && std::chrono::steady_clock::now() - begun > 500ms) {
           terminal->hang_up();
           *hung_up = true;
         }
       };
       s.keep = {terminal};
     },
     Server::radio},
    {"DroppedBetweenWakeUpBytes", error_number::device_io_error,
     "the connection drops between the wake-up bytes", plain_channels, Server::dropping_at_wake_up,
     Log::full, "", 1},
    {"DroppedMidTransfer", error_number::device_io_error, "the connection drops mid-transfer",
     plain_channels, Server::dropping, Log::full, progress, 102},
};

// The report line for `error` as this program shows it.
bool is_report_of(const std::string& text, int error) {
  static const std::uint16_t code_block = failure_location(SourceLine{"any", 1}).code_block;
  char block[5];
  std::snprintf(block, sizeof block, "%04X", code_block);
  const std::string head =
      "\r\n" + std::string(message_text(error)) + " in module CHPRG1   at address " + block + ":";
  if (text.size() != head.size() + 6 || text.compare(0, head.size(), head) != 0) return false;
  for (std::size_t i = head.size(); i < head.size() + 4; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) || std::islower(text[i])) return false;
  }
  return text.compare(head.size() + 4, 2, "\r\n") == 0;
}

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.error << ": " << row.setup;
}

class FaultMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, TheErrorReallyHappens) {
  const Row& row = GetParam();
  SCOPED_TRACE(std::to_string(row.error) + ": " + row.setup);
  Scene scene;
  scene.invocation.program = "chprg1";
  scene.invocation.working_directory = scene.folder.path();
  scene.invocation.environment = testing::absent_ports();
  scene.invocation.time_limit = 60s;
  row.arrange(scene);
#ifdef CHPRG_SANITIZED
  // The sanitizers' run-time needs room of its own: shadow memory, and
  // descriptors to read the process's memory map for its checks.
  if (scene.invocation.address_space_limit >= 0) {
    GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space than the limit";
  }
  if (scene.invocation.open_files_limit >= 0) {
    GTEST_SKIP() << "a sanitizer's run-time needs descriptors beyond the limit";
  }
#endif
  const std::string log_path = scene.invocation.working_directory + "/YAESU.LOG";
  if (row.log == Log::untouched) scene.folder.write("YAESU.LOG", earlier_log);

  std::optional<ChildProcess> server;
  if (row.server != Server::none) {
    std::vector<std::string> argv = {testing::built_program("chprg-radio"), "--listen",
                                     "127.0.0.1:0", "--once"};
    if (row.server == Server::dropping_at_wake_up) argv.insert(argv.end(), {"--drop-after", "1"});
    if (row.server == Server::dropping) argv.insert(argv.end(), {"--drop-after", "102"});
    server.emplace(argv);
    const auto line = server->read_line(10s);
    ASSERT_TRUE(line && line->rfind("listening on ", 0) == 0);
    scene.invocation.environment["CHPRG_" + scene.port] = "rfc2217://" + line->substr(13);
  }

  const ProgramOutcome outcome = testing::run_program_piped(scene.invocation);
  if (scene.invocation.before_exec && outcome.exited && outcome.exit_status == refused_mount) {
    GTEST_SKIP() << "this machine refuses a private mount namespace (unshare -m)";
  }
  if (scene.invocation.unprivileged && outcome.exited && outcome.exit_status == refused_user) {
    GTEST_SKIP() << "this machine refuses an unprivileged child (not root)";
  }
  EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal_number;
  EXPECT_EQ(outcome.exit_status, 0);
  ASSERT_EQ(outcome.output.compare(0, row.before.size(), row.before), 0) << outcome.output;
  EXPECT_TRUE(is_report_of(outcome.output.substr(row.before.size()), row.error)) << outcome.output;

  switch (row.log) {
    case Log::untouched:
      EXPECT_EQ(scene.folder.read("YAESU.LOG"), earlier_log);
      break;
    case Log::full:
      EXPECT_EQ(std::filesystem::file_size(log_path), 510u);
      break;
    case Log::cut_short:
      EXPECT_LT(std::filesystem::file_size(log_path), 510u);
      break;
    case Log::kept_as_set:
      break;
  }

  if (server) {
    const auto session = server->read_line(2s);
    ASSERT_TRUE(session && session->rfind("session from ", 0) == 0)
        << "the run never reached the server";
    ASSERT_TRUE(server->wait(20s).has_value());
    const std::string report = server->rest_of_output();
    EXPECT_NE(report.find("bytes received: " + std::to_string(row.bytes_at_server) + "\n"),
              std::string::npos)
        << report;
    // A server that hung up itself sees no DTR at all.
    if (row.server == Server::radio) {
      EXPECT_NE(report.find("DTR at the end: off\n"), std::string::npos) << report;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryNumber, FaultMatrix, ::testing::ValuesIn(table),
                         [](const ::testing::TestParamInfo<Row>& row) {
                           return std::to_string(row.param.error) + "_" + row.param.name;
                         });

// A link that stops acknowledging: in a network namespace of its own, the
// loopback is taken down once the server has read about 100 image bytes
// (210 bytes of the stream, the negotiation's some 110 included), and
// brought up again only after 15 s. The kernel keeps the program's sends;
// no acknowledgement comes back. Alone, the run ends with 57 while the link
// is down; stopped 300 ms into it, the run stops within the next pause and
// half a second of close-down.
TEST(FaultMatrixNetwork, ALinkThatStopsAcknowledgingEndsWithDeviceIoErrorOrItsStopWhileItIsDown) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking the loopback down needs root";
  const std::string script = R"(
set -u
ip link set lo up || exit 77
"$RADIO" --listen 127.0.0.1:7217 --once --idle-timeout 60 > radio.out 2>&1 &
sleep 0.3
CHPRG_COM1=rfc2217://127.0.0.1:7217 CHPRG_COM2=/nonexistent CHPRG_RESULT=result.json \
  "$PROGRAM" CHANNELS.FRQ > program.out 2>/dev/null &
program=$!
for i in $(seq 1 1500); do
  received=$(ss -tinH state established '( sport = :7217 )' |
             sed -n 's/.*bytes_received:\([0-9]*\).*/\1/p' | head -n 1)
  [ "${received:-0}" -ge 210 ] && break
  sleep 0.02
done
ip link set lo down
if [ -n "$STOP" ]; then sleep 0.3; kill -TERM $program; fi
since=$(date +%s%N)
for i in $(seq 1 750); do
  kill -0 $program 2>/dev/null || break
  sleep 0.02
done
ended=$(date +%s%N)
kill -0 $program 2>/dev/null && still=running || still=ended
echo "received before the loopback went down: ${received:-0}"
if [ -n "$STOP" ]; then what="the stop"; else what="the loopback went down"; fi
echo "program $still $(( (ended - since) / 1000000 )) ms after $what"
ip link set lo up
wait $program
kill %1 2>/dev/null
exit 0
)";
  const struct {
    const char* what;
    const char* stop;
    int within_ms;
    const char* outcome;
  } rows[] = {
      {"left alone", "", 10'000, "error"},
      {"stopped by SIGTERM", "1", 1'000, "stopped"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDirectory folder;
    folder.write("CHANNELS.FRQ", channels);
    ChildProcess run(
        {"/usr/bin/unshare", "-n", "/bin/sh", "-c", "cd '" + folder.path() + "' && " + script},
        {{"RADIO", testing::built_program("chprg-radio")},
         {"PROGRAM", testing::built_program("chprg1")},
         {"STOP", row.stop},
         {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}});
    const auto status = run.wait(60s);
    ASSERT_TRUE(status.has_value());
    if (*status == 77) GTEST_SKIP() << "this machine refuses a private network namespace";
    const std::string told = run.rest_of_output();
    std::printf("[ figure ] %s: %s", row.what, told.c_str());
    const auto at = told.find("program ended ");
    ASSERT_NE(at, std::string::npos) << told;
    EXPECT_LT(std::stoi(told.substr(at + 14)), row.within_ms) << told;
    const std::string output = folder.read("program.out");
    EXPECT_EQ(output.find("O.K."), std::string::npos) << output;
    const bool reported = output.find(std::string(message_text(error_number::device_io_error)) +
                                      " in module") != std::string::npos;
    EXPECT_EQ(reported, *row.stop == '\0') << output;
    const std::string result = folder.read("result.json");
    EXPECT_NE(result.find(std::string("\"outcome\":\"") + row.outcome + "\""), std::string::npos)
        << result;
  }
}

}  // namespace
}  // namespace chprg

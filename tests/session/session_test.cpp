// A programming session in process: how each way of ending shows in the
// result, that everything opened is released in order, the events of a
// whole transfer, and two sessions failing on two threads at once.
#include "session/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "errors/error_number.h"
#include "errors/message_catalogue.h"
#include "tests/support/file_system_in.h"
#include "tests/support/manual_clock.h"
#include "tests/support/recording_console.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/scripted_serial_port.h"
#include "tests/support/scripted_system_services.h"

namespace chprg {
namespace {

using testing::cts_always;
using testing::cts_until_bytes;

const std::string channels = "435.125 435.225\r\n438.500 430.900\r\n";

std::string base_name(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

// Every release of a file or a device, in order, by name.
using Journal = std::vector<std::string>;

class JournalFile : public File {
 public:
  JournalFile(std::unique_ptr<File> file, std::string name, Journal& journal)
      : file_(std::move(file)), name_(std::move(name)), journal_(journal) {}
  ~JournalFile() override { close(); }
  HostResult<std::size_t> read(std::span<std::uint8_t> into) override { return file_->read(into); }
  HostResult<std::size_t> write(std::span<const std::uint8_t> bytes) override {
    return file_->write(bytes);
  }
  HostError close() override {
    if (released_) return no_host_error;
    released_ = true;
    journal_.push_back(name_);
    return file_->close();
  }
  FileIdentity identity() const override { return file_->identity(); }
  bool is_character_device() const override { return file_->is_character_device(); }

 private:
  std::unique_ptr<File> file_;
  std::string name_;
  Journal& journal_;
  bool released_ = false;
};

class JournalFileSystem : public testing::FileSystemIn {
 public:
  JournalFileSystem(const std::string& directory, Journal& journal)
      : FileSystemIn(directory), journal_(journal) {}
  HostResult<std::unique_ptr<File>> open_for_reading(const std::string& path) override {
    return kept(FileSystemIn::open_for_reading(path), path);
  }
  HostResult<std::unique_ptr<File>> open_for_writing(const std::string& path) override {
    return kept(FileSystemIn::open_for_writing(path), path);
  }

 private:
  HostResult<std::unique_ptr<File>> kept(HostResult<std::unique_ptr<File>> opened,
                                         const std::string& path) {
    if (!opened.ok()) return opened;
    return {std::make_unique<JournalFile>(std::move(opened.value), base_name(path), journal_)};
  }
  Journal& journal_;
};

class JournalDevice : public SerialDevice {
 public:
  JournalDevice(std::unique_ptr<SerialDevice> device, std::string name, Journal& journal)
      : device_(std::move(device)), name_(std::move(name)), journal_(journal) {}
  ~JournalDevice() override { close(); }
  HostError send_byte(std::uint8_t value) override { return device_->send_byte(value); }
  bool cts_asserted() override { return device_->cts_asserted(); }
  bool cts_asserted_awaiting_release(std::chrono::milliseconds bound) override {
    return device_->cts_asserted_awaiting_release(bound);
  }
  HostError link_failure() const override { return device_->link_failure(); }
  void ask_while_waiting(WaitQuestion* question) override { device_->ask_while_waiting(question); }
  void close() override {
    if (released_) return;
    released_ = true;
    journal_.push_back(name_);
    device_->close();
  }

 private:
  std::unique_ptr<SerialDevice> device_;
  std::string name_;
  Journal& journal_;
  bool released_ = false;
};

class JournalPorts : public testing::ScriptedSerialPorts {
 public:
  explicit JournalPorts(Journal& journal) : journal_(journal) {}
  HostResult<std::unique_ptr<SerialDevice>> open(std::string_view port_name,
                                                 const LineSettings& settings) override {
    HostResult<std::unique_ptr<SerialDevice>> opened =
        ScriptedSerialPorts::open(port_name, settings);
    if (!opened.ok()) return opened;
    return {
        std::make_unique<JournalDevice>(std::move(opened.value), std::string(port_name), journal_)};
  }

 private:
  Journal& journal_;
};

// The events as text lines, and a stop at the n-th question of one kind.
struct RecordedEvents : SessionEvents {
  void phase_started(SessionPhase phase) override {
    lines.push_back("phase " + std::to_string(static_cast<int>(phase)));
    if (on_phase) on_phase(phase);
  }
  void field_starts(FilePosition where) override {
    lines.push_back("field at line " + std::to_string(where.line));
  }
  void field_read(const FieldReport& report) override {
    lines.push_back("field " + std::string(report.value) + " fate " +
                    std::to_string(static_cast<int>(report.fate)));
  }
  void cts_sampled(const CtsSample& sample) override {
    lines.push_back(std::string("cts ") + (sample.asserted ? "1" : "0") +
                    (sample.after_wake_up ? " after wake-up" : ""));
  }
  void byte_sending(const SentByte& byte) override { sending.push_back(byte); }
  void byte_sent(const SentByte& byte) override {
    if (sent.empty()) lines.push_back("bytes");
    sent.push_back(byte);
  }
  void transfer_step(TransferStep step) override {
    lines.push_back("step " + std::to_string(static_cast<int>(step)));
  }
  void failing(const SessionFailureView& failure) override {
    lines.push_back("failing " + std::to_string(failure.number));
    failing_message = std::string(failure.message);
  }
  bool stop_requested(SafePoint point) override {
    ++questions[point];
    return stop_at && stop_at->first == point && questions[point] == stop_at->second;
  }

  std::vector<std::string> lines;
  std::vector<SentByte> sending, sent;
  std::string failing_message;
  std::map<SafePoint, int> questions;
  std::optional<std::pair<SafePoint, int>> stop_at;
  std::function<void(SessionPhase)> on_phase;
};

// One session's world: a folder of its own as the working directory, COM1
// scripted, a clock moved by the waits.
struct SessionWorld {
  SessionWorld() {
    folder.write("CHANNELS.FRQ", channels);
    ports.lines["COM1"] = &line;
    line.cts = cts_until_bytes(2);
    request.channel_file = "CHANNELS.FRQ";
  }
  SessionResult run() { return run_session(request, platform, events); }

  testing::ScratchDirectory folder;
  Journal journal;
  testing::ManualClock clock;
  testing::ScriptedLine line{clock};
  JournalPorts ports{journal};
  JournalFileSystem files{folder.path(), journal};
  testing::RecordingConsole console;
  testing::ScriptedSystemServices system;
  Platform platform{console, system, files, ports, clock};
  RecordedEvents events;
  SessionRequest request;
};

struct OutcomeRow {
  const char* what;
  std::function<void(SessionWorld&)> set_up;
  SessionOutcome outcome;
  int error;  // for the outcome error
  SessionPhase last_phase;
  Journal released;  // in this order
  int bytes_sent = 0;
};

void channel_text_of(SessionWorld& world, const std::string& text) {
  world.folder.write("CHANNELS.FRQ", text);
}

const std::vector<OutcomeRow>& outcome_rows() {
  using P = SessionPhase;
  using O = SessionOutcome;
  namespace n = error_number;
  const Journal file_and_port{"CHANNELS.FRQ", "COM1"};
  // The log is closed when it has been written, the rest at the end.
  const Journal after_log{"YAESU.LOG", "CHANNELS.FRQ", "COM1"};
  static const std::vector<OutcomeRow> rows = {
      {"the whole image", [](SessionWorld&) {}, O::ok, 0, P::close, after_log, 512},
      {"a radio not waiting", [](SessionWorld& w) { w.line.cts = cts_always(false); }, O::not_ready,
       0, P::close, after_log, 0},
      {"a radio that does not react", [](SessionWorld& w) { w.line.cts = cts_always(true); },
       O::not_started, 0, P::close, after_log, 2},

      {"a frequency too large", [](SessionWorld& w) { channel_text_of(w, "1e40 435.225\r\n"); },
       O::error, n::overflow, P::read_channels, file_and_port},
      {"an integer suffix its number does not fit",
       [](SessionWorld& w) { channel_text_of(w, "435125% 435.225\r\n"); }, O::error,
       n::type_mismatch, P::read_channels, file_and_port},
      {"only blanks where a field starts",
       [](SessionWorld& w) { channel_text_of(w, channels + "   "); }, O::error,
       n::input_past_end_of_file, P::read_channels, file_and_port},
      {"a field without end",
       [](SessionWorld& w) { channel_text_of(w, std::string(field_text_budget + 1, 'A')); },
       O::error, n::out_of_string_space, P::read_channels, file_and_port},

      {"a channel file that does not exist",
       [](SessionWorld& w) { w.request.channel_file = "MISSING.FRQ"; },
       O::error,
       n::file_not_found,
       P::open_channel_file,
       {}},
      {"SCRN: as the channel file",
       [](SessionWorld& w) { w.request.channel_file = "SCRN:"; },
       O::error,
       n::bad_file_mode,
       P::open_channel_file,
       {}},
      {"a wildcard in the name",
       [](SessionWorld& w) { w.request.channel_file = "CH*.FRQ"; },
       O::error,
       n::bad_file_name,
       P::open_channel_file,
       {}},
      {"a directory that does not exist",
       [](SessionWorld& w) { w.request.channel_file = "NODIR\\CHANNELS.FRQ"; },
       O::error,
       n::path_not_found,
       P::open_channel_file,
       {}},
      {"a drive that does not exist",
       [](SessionWorld& w) { w.request.channel_file = "Q:CHANNELS.FRQ"; },
       O::error,
       n::device_unavailable,
       P::open_channel_file,
       {}},

      {"a port that is not there",
       [](SessionWorld& w) { w.ports.lines.clear(); },
       O::error,
       n::device_unavailable,
       P::open_port,
       {"CHANNELS.FRQ"}},
      {"a port another program holds",
       [](SessionWorld& w) { w.line.open_failure = std::errc::operation_would_block; },
       O::error,
       n::permission_denied,
       P::open_port,
       {"CHANNELS.FRQ"}},

      {"the channel file is YAESU.LOG itself",
       [](SessionWorld& w) {
         w.folder.write("YAESU.LOG", channels);
         w.request.channel_file = "YAESU.LOG";
       },
       O::error,
       n::file_already_open,
       P::write_log,
       {"YAESU.LOG", "COM1"}},
      {"YAESU.LOG is a directory",
       [](SessionWorld& w) { std::filesystem::create_directory(w.folder.file("YAESU.LOG")); },
       O::error, n::path_file_access_error, P::write_log, file_and_port},
      {"YAESU.LOG is a link to /dev/full",
       [](SessionWorld& w) {
         std::filesystem::create_symlink("/dev/full", w.folder.file("YAESU.LOG"));
       },
       O::error,
       n::device_io_error,
       P::write_log,
       // A failing write leaves the log to the close-down, after the channel file.
       {"CHANNELS.FRQ", "YAESU.LOG", "COM1"}},

      {"the connection drops mid-transfer",
       [](SessionWorld& w) {
         w.line.fail_from_byte = 102;
         w.line.write_failure = std::errc::connection_reset;
       },
       O::error, n::device_io_error, P::transfer, after_log, 102},
      {"a transmitter that takes nothing",
       [](SessionWorld& w) {
         w.line.fail_from_byte = 300;
         w.line.write_failure = std::errc::timed_out;
       },
       O::error, n::device_timeout, P::transfer, after_log, 300},

      {"a stop before the port is opened",
       [](SessionWorld& w) {
         w.events.stop_at = {{SafePoint::between_phases, 1}};
       },
       O::stopped,
       0,
       P::open_channel_file,
       {"CHANNELS.FRQ"}},
      {"a stop before the log",
       [](SessionWorld& w) {
         w.events.stop_at = {{SafePoint::between_phases, 3}};
       },
       O::stopped, 0, P::read_channels, file_and_port},
      {"a stop between two reads of the channel file",
       [](SessionWorld& w) {
         w.events.stop_at = {{SafePoint::channel_file_read, 1}};
       },
       O::stopped, 0, P::read_channels, file_and_port},
      {"a stop at a pause of the transfer",
       [](SessionWorld& w) {
         w.events.stop_at = {{SafePoint::pause, 100}};
       },
       O::stopped, 0, P::transfer, after_log, 99},
      {"a stop while the network port waits",
       [](SessionWorld& w) {
         w.line.waits_at_byte = 40;
         w.events.stop_at = {{SafePoint::network_wait, 1}};
       },
       O::stopped, 0, P::transfer, after_log, 40},
      {"a send that a stop interrupted",
       [](SessionWorld& w) {
         w.line.fail_from_byte = 5;
         w.events.stop_at = {{SafePoint::interrupted_call, 1}};
       },
       O::stopped, 0, P::transfer, after_log, 5},
  };
  return rows;
}

TEST(Session, EachWayOfEndingShowsInTheResultAndReleasesEverythingInOrder) {
  for (const OutcomeRow& row : outcome_rows()) {
    SCOPED_TRACE(row.what);
    SessionWorld world;
    row.set_up(world);
    const SessionResult result = world.run();

    EXPECT_EQ(result.outcome, row.outcome);
    EXPECT_EQ(result.last_phase, row.last_phase);
    EXPECT_EQ(world.journal, row.released);
    EXPECT_FALSE(world.line.is_open);
    EXPECT_EQ(result.bytes_sent, row.bytes_sent);
    EXPECT_EQ(static_cast<int>(world.line.sent.size()), row.bytes_sent);
    EXPECT_EQ(world.console.output, "");  // a session prints nothing
    if (row.outcome == SessionOutcome::error) {
      EXPECT_EQ(result.failure.number, row.error);
      EXPECT_EQ(result.failure.message, message_text(row.error));
      EXPECT_EQ(world.events.failing_message, result.failure.message);
      EXPECT_NE(result.failure.where, FailureLocation{});
      EXPECT_FALSE(result.failure.statement_file.empty());
      EXPECT_GT(result.failure.statement_line, 0u);
      EXPECT_EQ(world.events.lines.back(), "failing " + std::to_string(row.error));
    } else {
      EXPECT_EQ(result.failure.number, 0);
      EXPECT_TRUE(world.events.failing_message.empty());
    }
    const bool read_all =
        row.outcome != SessionOutcome::error && row.outcome != SessionOutcome::stopped;
    if (read_all) {
      EXPECT_EQ(result.channels, 2);
    }
  }
}

TEST(Session, AFailureCarriesItsOperationAndHostPath) {
  SessionWorld world;
  std::filesystem::create_directory(world.folder.file("YAESU.LOG"));
  const SessionResult result = world.run();
  EXPECT_EQ(result.failure.operation, FailedOperation::write_log);
  EXPECT_EQ(result.failure.subject, world.folder.file("YAESU.LOG"));
  EXPECT_NE(result.failure.host_error, no_host_error);
}

TEST(Session, AWholeTransferTellsItsEventsInOrder) {
  SessionWorld world;
  const SessionResult result = world.run();
  ASSERT_EQ(result.outcome, SessionOutcome::ok);
  const std::vector<std::string> expected = {
      "phase 0",
      "phase 1",
      "phase 2",
      "field at line 1",
      "field 435.125 435.225 fate 3",
      "field at line 2",
      "field 438.500 430.900 fate 3",
      "phase 3",
      "phase 4",
      "cts 1",
      "bytes",
      "cts 0 after wake-up",
      "step 2",
      "step 3",
      "phase 5",
  };
  EXPECT_EQ(world.events.lines, expected);
  ASSERT_EQ(world.events.sent.size(), 512u);
  ASSERT_EQ(world.events.sending.size(), 512u);
  const std::string log = world.folder.read("YAESU.LOG");
  for (int place = 0; place < 512; ++place) {
    const SentByte& byte = world.events.sent[static_cast<std::size_t>(place)];
    EXPECT_EQ(byte.place, place);
    EXPECT_EQ(byte.image_index, place < 2 ? -1 : place - 2);
    EXPECT_EQ(byte.value, place < 2 ? 0x55 : static_cast<std::uint8_t>(log[place - 2]));
  }
  EXPECT_EQ(result.channels, 2);
  EXPECT_EQ(result.notes.channels(), 2);
  EXPECT_EQ(result.device, "");  // the scripted ports tell no device
}

TEST(Session, TheRequestNamesTheTextTheFolderOfTheLogAndTheDevice) {
  SessionWorld world;
  std::filesystem::create_directory(world.folder.file("logs"));
  world.ports.lines.clear();
  world.ports.lines["/dev/ttyUSB7"] = &world.line;
  world.request.channel_text = "435.125 435.225\r\n";
  world.request.channel_file = "FROM THE EDITOR";
  world.request.log_folder = world.folder.file("logs");
  world.request.device = "/dev/ttyUSB7";
  const SessionResult result = world.run();
  ASSERT_EQ(result.outcome, SessionOutcome::ok);
  EXPECT_EQ(result.channels, 1);
  EXPECT_EQ(result.device, "/dev/ttyUSB7");
  EXPECT_EQ(world.folder.read("logs/YAESU.LOG").size(), 510u);
  EXPECT_FALSE(std::filesystem::exists(world.folder.file("YAESU.LOG")));

  SessionWorld without_log;
  without_log.request.log_folder.reset();
  ASSERT_EQ(without_log.run().outcome, SessionOutcome::ok);
  EXPECT_FALSE(std::filesystem::exists(without_log.folder.file("YAESU.LOG")));
}

TEST(Session, TwoSessionsOnTwoThreadsFailEachWithItsOwnError) {
  // Both stand inside their reading at the same moment; one fails there,
  // the other in its transfer.
  SessionWorld overflowing, dropping;
  overflowing.folder.write("CHANNELS.FRQ", "1e40 435.225\r\n");
  dropping.line.fail_from_byte = 10;
  std::latch both_reading(2);
  const auto meet = [&both_reading](SessionPhase phase) {
    if (phase == SessionPhase::read_channels) both_reading.arrive_and_wait();
  };
  overflowing.events.on_phase = meet;
  dropping.events.on_phase = meet;
  SessionResult first, second;
  std::thread one([&] { first = overflowing.run(); });
  std::thread two([&] { second = dropping.run(); });
  one.join();
  two.join();
  EXPECT_EQ(first.failure.number, error_number::overflow);
  EXPECT_EQ(second.failure.number, error_number::device_io_error);
  EXPECT_EQ(second.bytes_sent, 10);
  EXPECT_EQ(overflowing.journal, (Journal{"CHANNELS.FRQ", "COM1"}));
  EXPECT_EQ(dropping.journal, (Journal{"YAESU.LOG", "CHANNELS.FRQ", "COM1"}));
  // This thread's failures still unwind as before.
  EXPECT_THROW(raise_run_time_error(error_number::file_not_found), RunTimeError);
}

}  // namespace
}  // namespace chprg

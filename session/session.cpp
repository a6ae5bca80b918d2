#include "session/session.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "channels/transfer_log.h"
#include "channels/word_splitter.h"
#include "errors/message_catalogue.h"
#include "link/serial_link.h"
#include "session/channel_text_file.h"
#include "session/explicit_device_ports.h"
#include "session/memory_reserve.h"
#include "session/run_resources.h"

namespace chprg {
namespace {

// Unwinds the session to its close-down, after a failure or at a stop.
struct SessionEnd {};

// What the host needs to throw SessionEnd when memory has run out: given
// back just before the throw.
constexpr std::size_t unwind_reserve_bytes = 16 * 1024;
// Larger than the heap's per-size caches take, so that the block given back
// can be split for the throw's own.
constexpr std::size_t unwind_probe_bytes = 2048;

// The channel file as the log sees it: a file named on disk, or none for a
// device or a text.
std::optional<HeldFile> held_file(const ChannelFile& file) {
  if (!file.is_open() || file.is_device() || file.host_path().empty()) return std::nullopt;
  return HeldFile{file.host_path(), file.identity()};
}

SessionOutcome outcome_of(TransferOutcome outcome) {
  switch (outcome) {
    case TransferOutcome::not_ready:
      return SessionOutcome::not_ready;
    case TransferOutcome::not_started:
      return SessionOutcome::not_started;
    case TransferOutcome::sent:
      return SessionOutcome::ok;
    case TransferOutcome::stopped:
      return SessionOutcome::stopped;
  }
  return SessionOutcome::error;
}

// One session: its resources, its error handler (on its own thread), and the
// observer of its reading and its conversation, which passes on to the
// events.
class ProgrammingSession final : public RunTimeErrorHandler,
                                 public FieldObserver,
                                 public TransferObserver,
                                 public BetweenReads,
                                 public WaitQuestion {
 public:
  ProgrammingSession(const SessionRequest& request, Platform& platform, SessionEvents& events)
      : request_(request),
        platform_(platform),
        events_(events),
        device_ports_(platform.ports, request.device),
        image_(create_image(request.radio)) {}

  SessionResult run() {
    {
      ScopedRunTimeErrorHandler handler(*this);
      try {
        run_phases();
      } catch (const SessionEnd&) {
      }
      try {
        ending_ = true;
        resources_.release_all();
      } catch (const SessionEnd&) {
      }
    }
    finish_result();
    return std::move(result_);
  }

  // RunTimeErrorHandler
  void note_failure_context(const FailureContext& context) override { context_ = context; }
  void note_statement(const SourceLine& statement) override { statement_ = statement; }
  void on_run_time_error(int number, FailureLocation where) override {
    fail(number, message_text(number), where);
  }
  void on_fatal_failure(std::string_view text) override { fail(0, text, {}); }

  // FieldObserver
  void field_starts(FilePosition where) override { events_.field_starts(where); }
  void field_read(const FieldReport& report) override {
    result_.notes.field_read(report);
    events_.field_read(report);
  }

  // TransferObserver
  void cts_sampled(bool asserted, bool after_wake_up) override {
    events_.cts_sampled({asserted, after_wake_up});
  }
  void byte_sending(int place, int image_index, std::uint8_t value) override {
    events_.byte_sending({place, image_index, value});
  }
  void byte_sent(int place, int image_index, std::uint8_t value) override {
    ++bytes_sent_;
    events_.byte_sent({place, image_index, value});
  }
  void reached(TransferStep step) override { events_.transfer_step(step); }
  bool should_stop() override {
    if (ending_ || !stop_asked(SafePoint::pause)) return false;
    ending_ = true;
    return true;
  }

  // WaitQuestion: the wait given up, the session stops at its next safe
  // point, or at the failure of the call that waited.
  bool give_up() override { return !ending_ && stop_asked(SafePoint::network_wait); }

  // BetweenReads
  void before_read() override { stop_if_asked(SafePoint::channel_file_read); }

 private:
  void run_phases() {
    result_.device = request_.device.empty() ? platform_.ports.describe(request_.port_name).device
                                             : request_.device;
    SerialPorts& ports = request_.device.empty() ? platform_.ports : device_ports_;

    enter(SessionPhase::open_channel_file);
    if (request_.channel_text) {
      resources_.channel_file =
          ChannelFile(std::make_unique<ChannelTextFile>(*request_.channel_text), false, {}, {});
    } else {
      resources_.channel_file = open_channel_file(request_.channel_file, platform_.files, ports);
    }
    resources_.channel_file.tell_between_reads(this);
    // A stop is taken between the phases too, so that nothing reaches the
    // radio after it.
    stop_if_asked(SafePoint::between_phases);

    enter(SessionPhase::open_port);
    resources_.link = open_link(request_.port_name, ports);
    resources_.link.ask_while_waiting(this);
    stop_if_asked(SafePoint::between_phases);

    enter(SessionPhase::read_channels);
    read_channels(resources_.channel_file, image_, words_, this, request_.radio);
    stop_if_asked(SafePoint::between_phases);

    enter(SessionPhase::write_log);
    if (request_.log_folder) {
      write_log(image_, platform_.files, resources_.log_file, held_file(resources_.channel_file),
                *request_.log_folder);
    }
    stop_if_asked(SafePoint::between_phases);

    enter(SessionPhase::transfer);
    PacingDelay pacing(platform_.clock, request_.pacing_factor);
    const TransferOutcome outcome = run_transfer(resources_.link, resources_.link.status_port(),
                                                 image_, pacing, request_.radio, *this);
    result_.outcome = outcome_of(outcome);
    if (outcome == TransferOutcome::stopped) return;

    enter(SessionPhase::close);
    // The channel file stays open during the whole transfer.
    close_channel_file(resources_.channel_file);
    close_link(resources_.link);
  }

  void enter(SessionPhase phase) {
    result_.last_phase = phase;
    events_.phase_started(phase);
  }

  // Once the events have asked for a stop, every later question finds it.
  bool stop_asked(SafePoint point) {
    if (!stopping_) stopping_ = events_.stop_requested(point);
    return stopping_;
  }

  void stop_if_asked(SafePoint point) {
    if (ending_ || !stop_asked(point)) return;
    ending_ = true;
    result_.outcome = SessionOutcome::stopped;
    unwind();
  }

  [[noreturn]] void unwind() {
    unwind_reserve_.release();
    // The throw takes its memory from the heap. A block of this size, given
    // back at once, is there for it; without one the session cannot unwind,
    // and closes down where it stands.
    if (void* probe = std::malloc(unwind_probe_bytes)) {
      std::free(probe);
      throw SessionEnd{};
    }
    close_down_in_place();
  }

  [[noreturn]] void close_down_in_place() {
    ending_ = true;
    resources_.release_all();
    finish_result();
    events_.closed_down_in_place(result_);
    std::abort();  // an event that returns breaks the contract
  }

  void finish_result() {
    result_.channels = result_.notes.channels();
    result_.bytes_sent = bytes_sent_;
  }

  [[noreturn]] void fail(int number, std::string_view message, FailureLocation where) {
    // A failure while the session already ends (memory run out while the
    // failure is told, say) is not told again.
    if (ending_) unwind();
    ending_ = true;
    // A host call that a stop interrupted is no failure of the session.
    if (stop_asked(SafePoint::interrupted_call)) {
      result_.outcome = SessionOutcome::stopped;
      unwind();
    }
    result_.outcome = SessionOutcome::error;
    events_.failing({number, message, where, statement_, context_});
    // Kept once the failure has been told: the front end may need memory set
    // aside for the close-down before these copies can be made.
    SessionFailure& failure = result_.failure;
    failure.number = number;
    failure.where = where;
    failure.statement_line = statement_.line;
    failure.operation = context_.operation;
    failure.host_error = context_.error;
    try {
      failure.message = message;
      failure.statement_file = statement_.file;
      failure.subject = context_.subject;
    } catch (...) {
      // Without memory the result keeps the numbers alone.
    }
    unwind();
  }

  const SessionRequest& request_;
  Platform& platform_;
  SessionEvents& events_;
  ExplicitDevicePorts device_ports_;
  ImageBuffer image_;
  WordList words_;
  RunResources resources_;
  SessionResult result_;
  int bytes_sent_ = 0;
  bool ending_ = false;
  bool stopping_ = false;  // a stop was asked for
  MemoryReserve unwind_reserve_{unwind_reserve_bytes};
  FailureContext context_;
  SourceLine statement_;
};

}  // namespace

void SessionEvents::closed_down_in_place(const SessionResult& result) {
  static_cast<void>(result);
  std::abort();
}

SessionResult run_session(const SessionRequest& request, Platform& platform,
                          SessionEvents& events) {
  ProgrammingSession session(request, platform, events);
  return session.run();
}

}  // namespace chprg

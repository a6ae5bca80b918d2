// One programming session: channels in, events out, a result back.
//
// run_session() runs the phases of a programming run in their fixed order
// (open the channel file, open the port, read the channels, write
// "YAESU.LOG", talk to the radio, close) for any front end: the console
// programs, a graphical editor. It never prints, never exits and never waits
// for a key; what happens is told through SessionEvents as it happens, and
// how the session ended comes back as the SessionResult. Everything it opened
// is released, channel file first, then the log, then the port (which drops
// DTR), before it returns. It may run on any thread; each thread's sessions
// have their own error handling.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "channels/channel_file.h"
#include "channels/channel_reader.h"
#include "channels/radio_model.h"
#include "errors/failure_context.h"
#include "errors/run_time_error.h"
#include "link/pacing_delay.h"
#include "link/transfer.h"
#include "platform/platform.h"
#include "session/channel_file_notes.h"

namespace chprg {

struct SessionRequest {
  /// The channel file by its DOS name, as typed and upper-cased
  /// ("QDT4261.FRQ", "C:\RADIO\DEF.TXT", "KYBD:"). With channel_text set it
  /// only names the text in the result.
  std::string channel_file = "QDT4261.FRQ";
  /// The channel file's bytes themselves, read in place of a file.
  std::optional<std::string> channel_text;
  /// "COM1" or "COM2": the device that stands for it on this host.
  std::string port_name = "COM1";
  /// A device path or network URL opened in place of the port's own device;
  /// empty for the port's own.
  std::string device;
  /// Where "YAESU.LOG" is written: a host folder, the working directory
  /// when empty; nothing is written when there is no folder.
  std::optional<std::string> log_folder = std::string{};
  /// The radio to be loaded.
  std::reference_wrapper<const RadioModel> radio = radio_4261;
  /// The constant that scales every pause: 10, 12 or 16.
  PacingFactor pacing_factor = 10;
};

/// The phases, in the order in which they start.
enum class SessionPhase {
  open_channel_file,
  open_port,
  read_channels,
  write_log,
  transfer,
  close,
};

/// Where a session may be stopped: nothing is left half done there.
enum class SafePoint {
  between_phases,
  pause,  // after each pause of the conversation with the radio
  // While a network port waits for its far end (a send it cannot hand on,
  // a CTS sample), about every 20 ms; given up, the send ends the session
  // as stopped.
  network_wait,
  channel_file_read,  // between two reads of the channel file
  interrupted_call,   // a host call that a stop interrupted is no failure
};

struct CtsSample {
  bool asserted = false;
  bool after_wake_up = false;  // the sample that follows the wake-up bytes
};

struct SentByte {
  int place = 0;         // among all bytes sent: 0 and 1 the wake-up bytes
  int image_index = -1;  // 0 to 509 for an image byte, -1 for a wake-up byte
  std::uint8_t value = 0;
};

/// A failure that ends the session, as told the moment it happens (before
/// the close-down). The texts are valid during the call.
struct SessionFailureView {
  /// The run-time error number (1 to 255), 0 for a fatal failure.
  int number = 0;
  /// The message catalogue's text, or the fatal failure's own (code page 437).
  std::string_view message;
  FailureLocation where;
  SourceLine statement;
  FailureContext context;
};

enum class SessionOutcome { ok, not_ready, not_started, stopped, error };

struct SessionFailure {
  int number = 0;       // 0 for a fatal failure
  std::string message;  // code page 437
  FailureLocation where;
  /// The failing statement's source file and line.
  std::string statement_file;
  unsigned statement_line = 0;
  /// What the failing operation was doing, on which host path or device,
  /// and the host's own answer.
  FailedOperation operation = FailedOperation::unknown;
  std::string subject;
  HostError host_error = no_host_error;
};

struct SessionResult {
  SessionOutcome outcome = SessionOutcome::error;
  /// The phase the session was in when it ended.
  SessionPhase last_phase = SessionPhase::open_channel_file;
  int channels = 0;
  /// Bytes handed to the port: wake-up bytes and image together.
  int bytes_sent = 0;
  /// The device path or URL that stood for the port.
  std::string device;
  /// What the programs replaced or ignored in the channel file.
  ChannelFileNotes notes;
  /// For the outcome error.
  SessionFailure failure;
};

class SessionEvents {
 public:
  virtual ~SessionEvents() = default;

  virtual void phase_started(SessionPhase phase) { static_cast<void>(phase); }
  /// A field of the channel file is about to be read from `where`.
  virtual void field_starts(FilePosition where) { static_cast<void>(where); }
  /// A field has been read, with its fate.
  virtual void field_read(const FieldReport& report) { static_cast<void>(report); }
  virtual void cts_sampled(const CtsSample& sample) { static_cast<void>(sample); }
  /// Just before a byte is handed to the port.
  virtual void byte_sending(const SentByte& byte) { static_cast<void>(byte); }
  /// Once the port has taken it.
  virtual void byte_sent(const SentByte& byte) { static_cast<void>(byte); }
  /// The moments at which the programs print their messages.
  virtual void transfer_step(TransferStep step) { static_cast<void>(step); }
  /// The session fails: told before anything is closed.
  virtual void failing(const SessionFailureView& failure) { static_cast<void>(failure); }
  /// Memory ran out so far that the session could not unwind to its end:
  /// it has closed down where it stood (everything it opened is released)
  /// and hands over its result here. Must not return; by default the
  /// process aborts.
  [[noreturn]] virtual void closed_down_in_place(const SessionResult& result);
  /// Asked at every safe point: true stops the session there. Stopping is
  /// no failure; the session closes down and returns `stopped`.
  virtual bool stop_requested(SafePoint point) {
    static_cast<void>(point);
    return false;
  }
};

/// Runs one programming session on `platform`.
SessionResult run_session(const SessionRequest& request, Platform& platform, SessionEvents& events);

}  // namespace chprg

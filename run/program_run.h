// The frame of one run: start-up, command line, the phases in their order,
// and every way the run ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "channels/word_splitter.h"
#include "errors/run_time_error.h"
#include "platform/platform.h"
#include "run/failure_hint.h"
#include "run/link_record.h"
#include "run/observed_serial_ports.h"
#include "run/operator_console.h"
#include "run/program_identity.h"
#include "run/progress_clock.h"
#include "run/run_result.h"
#include "run/run_settings.h"
#include "run/run_time_error_report.h"
#include "run/start_up_checks.h"
#include "session/channel_file_notes.h"
#include "session/memory_reserve.h"
#include "session/session.h"

namespace chprg {

/// Runs one of the programs to its end; the process exits with status 0.
[[noreturn]] void run_program(const ProgramIdentity& identity, int argc, const char* const* argv,
                              Platform& platform);

/// One run of a program: the console front end of a programming session.
/// It builds the session's request from the command line, and its events
/// print the messages, draw the progress line and keep the trace and the
/// result; then it reports, pauses and exits as the session ended. It is
/// also the error handler outside the session (start-up, command line).
class ProgramRun : public RunTimeErrorHandler, public SessionEvents {
 public:
  ProgramRun(const ProgramIdentity& identity, Platform& host);

  /// Start-up checks, then the run for the given command-line tail.
  [[noreturn]] void run(std::string_view command_line_tail);

  /// The normal end of every run.
  [[noreturn]] void end_program();

  // RunTimeErrorHandler, outside the session.
  void note_failure_context(const FailureContext& context) override;
  void on_run_time_error(int number, FailureLocation where) override;
  void on_fatal_failure(std::string_view text) override;

  // SessionEvents
  void phase_started(SessionPhase phase) override;
  void field_read(const FieldReport& report) override;
  void transfer_step(TransferStep step) override;
  void failing(const SessionFailureView& failure) override;
  bool stop_requested(SafePoint point) override;
  [[noreturn]] void closed_down_in_place(const SessionResult& result) override;

  /// Memory ran out while the run ends: gives back the reserve made at
  /// start-up, so that the close-down can finish. False when the run does not
  /// end yet, or the reserve is spent.
  bool release_reserve_for_close_down();

  const RunSettings& settings() const { return settings_; }

 private:
  void run_session_of_settings();
  /// Ends the run as the session ended, unless it ended normally.
  void end_as(const SessionResult& session);
  /// The report, the hint and the result's error.
  void report_failure(int number, std::string_view message, FailureLocation where);
  [[noreturn]] void close_down_with(int error);
  [[noreturn]] void end_at_once();

  // What the operator is told beyond the behaviour's own output.
  void settle_operator_lines();
  /// Drops a trace or result that would be written over one of the run's
  /// own files, and says why.
  void refuse_clashing_records();
  HintFacts hint_facts() const;
  /// What a second word other than a port word means for the run.
  void tell_port_word(std::string_view command_line_tail);
  void tell_before_transfer();
  void tell_transfer_outcome();
  /// After a report, before the pause: the hint, and the result's error.
  void tell_failure(int number, FailureLocation where);
  void tell_fatal_failure(std::string_view text);
  void write_run_records();

  const ProgramIdentity& identity_;
  Platform& host_;
  // The host's services as the run uses them: observed for the operator's
  // lines, the trace and the result, and otherwise unchanged.
  OperatorConsole console_;
  LinkRecord link_record_;
  ObservedSerialPorts ports_;
  ProgressClock clock_;
  Platform platform_;

  ConsoleFlags console_flags_;
  int current_error_ = 0;
  bool ending_ = false;  // a report or the close-down is under way
  // Made before anything can fail: the report needs no memory of its own,
  // and the close-down has the reserve.
  ReportText report_;
  MemoryReserve reserve_{64 * 1024};
  RunSettings settings_;
  WordList words_;
  // The failure being reported: set while the report and the hint are
  // composed, so that a failure meanwhile ends the run at once.
  bool reporting_ = false;
  std::optional<TransferStep> transfer_end_;

  ChannelFileNotes channel_notes_;
  std::optional<std::string> trace_path_;
  std::optional<std::string> result_path_;
  RunResult result_;
  // The failure being reported, kept in memory set aside at start-up.
  FailureContext failure_;
  FixedText<1024> failure_subject_;
  FixedText<64> failure_message_;
  HintText hint_;
  ResultText result_text_;
};

}  // namespace chprg

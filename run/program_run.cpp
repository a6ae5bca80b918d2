#include "run/program_run.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <string>

#include "channels/frequency_code.h"
#include "channels/shown_text.h"
#include "errors/error_number.h"
#include "errors/message_catalogue.h"
#include "link/transfer.h"
#include "platform/code_page_437.h"
#include "run/close_down.h"
#include "run/command_line.h"
#include "run/hint_catalogue.h"
#include "run/record_paths.h"
#include "run/run_time_error_report.h"
#include "session/session.h"

namespace chprg {
namespace {

// The run that the new-handler serves.
ProgramRun* memory_user = nullptr;

void out_of_string_space() {
  if (memory_user != nullptr && memory_user->release_reserve_for_close_down()) return;  // retried
  raise_run_time_error(error_number::out_of_string_space);
}

}  // namespace

void run_program(const ProgramIdentity& identity, int argc, const char* const* argv,
                 Platform& platform) {
  platform.system.settle_process();
  std::set_new_handler(out_of_string_space);
  ProgramRun run(identity, platform);
  memory_user = &run;
  ScopedRunTimeErrorHandler handler(run);
  run.run(command_line_tail(argc, argv));
}

ProgramRun::ProgramRun(const ProgramIdentity& identity, Platform& host)
    : identity_(identity),
      host_(host),
      console_(host.console, identity.program_name),
      link_record_(host.clock),
      ports_(host.ports, link_record_),
      clock_(host.clock, console_, host.system, link_record_),
      platform_{console_, host.system, host.files, ports_, clock_} {}

void ProgramRun::run(std::string_view command_line_tail) {
  console_flags_ = start_up_checks(platform_.system, platform_.console);
  platform_.system.watch_for_stop();
  settle_operator_lines();
  split_words(prepare_command_line(command_line_tail), words_);
  settings_ = RunSettings{};
  // The convention's switches were file names once; no DOS name begins so.
  switch (convention_switch(command_line_tail)) {
    case ConventionSwitch::help:
      print_long_help(platform_.console, identity_.program_name, platform_.system.help());
      settings_.help_shown = true;
      break;
    case ConventionSwitch::version:
      print_version(platform_.console, identity_.program_name);
      settings_.help_shown = true;
      break;
    case ConventionSwitch::none:
      examine_command_line(words_, settings_, platform_.console);
      tell_port_word(command_line_tail);
      break;
  }
  refuse_clashing_records();
  if (!settings_.help_shown) run_session_of_settings();
  end_program();
}

void ProgramRun::run_session_of_settings() {
  SessionRequest request;
  request.channel_file = settings_.channel_file;
  request.port_name = settings_.port_name;
  request.pacing_factor = identity_.pacing_factor;
  end_as(run_session(request, platform_, *this));
}

void ProgramRun::end_as(const SessionResult& session) {
  switch (session.outcome) {
    case SessionOutcome::ok:
    case SessionOutcome::not_ready:
    case SessionOutcome::not_started:
      return;
    case SessionOutcome::stopped:
      result_.outcome = RunOutcome::stopped;
      result_.channels = channel_notes_.channels();
      close_down_with(0);
    case SessionOutcome::error:
      // A failure while the failure was reported gets no second report and
      // no second close-down.
      if (reporting_) end_at_once();
      // No pause after a fatal failure.
      close_down_with(session.failure.number);
  }
}

void ProgramRun::end_program() {
  close_down_with(0);
}

void ProgramRun::note_failure_context(const FailureContext& context) {
  // Copied at once: the subject lives in the failing operation's frame.
  failure_subject_.clear();
  switch (context.operation) {
    case FailedOperation::name_channel_file:
    case FailedOperation::open_channel_file:
    case FailedOperation::read_channel_file:
    case FailedOperation::write_log: {
      // A path, as the host's users write one.
      char shown[1024];
      const std::size_t length = platform_.files.shown_path(context.subject, shown);
      failure_subject_.append(std::string_view(shown, length));
      break;
    }
    default:
      failure_subject_.append(context.subject);
      break;
  }
  failure_ = context;
  failure_.subject = failure_subject_.view();
}

void ProgramRun::on_run_time_error(int number, FailureLocation where) {
  if (ending_) end_at_once();
  // A read or open that a stop interrupted is no failure of the run.
  if (platform_.system.stop_asked()) {
    result_.outcome = RunOutcome::stopped;
    close_down_with(0);
  }
  report_failure(number, message_text(number), where);
  close_down_with(number);
}

void ProgramRun::on_fatal_failure(std::string_view text) {
  if (ending_) end_at_once();
  report_failure(0, text, {});
  close_down_with(0);  // no pause after a fatal failure
}

void ProgramRun::report_failure(int number, std::string_view message, FailureLocation where) {
  ending_ = true;
  reporting_ = true;
  if (number != 0) {
    compose_run_time_error_report(report_, number, identity_.module_name, where);
    platform_.console.write(report_.view());
    tell_failure(number, where);
  } else {
    compose_plain_report(report_, message);
    platform_.console.write(report_.view());
    tell_fatal_failure(message);
  }
  reporting_ = false;
}

void ProgramRun::phase_started(SessionPhase phase) {
  switch (phase) {
    case SessionPhase::open_channel_file:
      // What stands for the port is told even when the channel file fails.
      result_.device = ports_.opened_port().device;
      return;
    case SessionPhase::transfer:
      tell_before_transfer();
      clock_.start_transfer(settings_.port_name, identity_.pacing_factor);
      return;
    case SessionPhase::close:
      clock_.end_transfer();
      tell_transfer_outcome();
      return;
    case SessionPhase::open_port:
    case SessionPhase::read_channels:
    case SessionPhase::write_log:
      return;
  }
}

void ProgramRun::field_read(const FieldReport& report) {
  channel_notes_.field_read(report);
}

void ProgramRun::transfer_step(TransferStep step) {
  switch (step) {
    case TransferStep::not_ready:
      print_line(platform_.console, "");
      print_line(platform_.console, transfer_message::not_in_input_mode);
      break;
    case TransferStep::not_started:
      print_line(platform_.console, "");
      print_line(platform_.console, transfer_message::did_not_start_receiving);
      break;
    case TransferStep::programming_started:
      print_line(platform_.console, transfer_message::programming_started);
      return;
    case TransferStep::done:
      print_line(platform_.console, transfer_message::done);
      break;
  }
  transfer_end_ = step;
}

void ProgramRun::failing(const SessionFailureView& failure) {
  note_failure_context(failure.context);
  report_failure(failure.number, failure.message, failure.where);
}

bool ProgramRun::stop_requested(SafePoint point) {
  static_cast<void>(point);
  if (ending_ || !platform_.system.stop_asked()) return false;
  ending_ = true;
  return true;
}

void ProgramRun::closed_down_in_place(const SessionResult& result) {
  end_as(result);
  end_program();
}

bool ProgramRun::release_reserve_for_close_down() {
  return ending_ && reserve_.release();
}

void ProgramRun::close_down_with(int error) {
  ending_ = true;
  current_error_ = error;
  // Memory run out while the files are written must not end the run a
  // second time: the files are then not written, and the close-down goes on.
  const std::new_handler handler = std::set_new_handler(nullptr);
  try {
    write_run_records();
  } catch (const std::bad_alloc&) {
  }
  std::set_new_handler(handler);
  close_down(current_error_, console_flags_, platform_);
}

void ProgramRun::settle_operator_lines() {
  const std::optional<std::string> verbose = platform_.system.variable("CHPRG_VERBOSE");
  console_.settle(verbose && *verbose == "1", platform_.system.message_language());
  const auto path_in = [this](const char* name) -> std::optional<std::string> {
    std::optional<std::string> path = platform_.system.variable(name);
    if (!path || path->empty()) return std::nullopt;
    return platform_.files.path_of_setting(*path);
  };
  trace_path_ = path_in("CHPRG_TRACE");
  result_path_ = path_in("CHPRG_RESULT");
  link_record_.start(host_.clock.now_ns(), trace_path_.has_value());
  result_.program = identity_.program_name;
}

void ProgramRun::refuse_clashing_records() {
  if (!trace_path_ && !result_path_) return;
  FileSystem& files = platform_.files;
  const std::optional<std::string> log = log_host_path(files);
  const std::optional<std::string> channel_file =
      channel_file_host_path(files, settings_.channel_file);
  const RecordClash trace = trace_path_
                                ? record_clash(files, *trace_path_, log, channel_file, result_path_)
                                : RecordClash::none;
  const RecordClash result =
      result_path_ ? record_clash(files, *result_path_, log, channel_file, trace_path_)
                   : RecordClash::none;
  const Language language = console_.language();
  const auto refuse = [&](RecordClash clash, const char* variable, std::optional<std::string>& path,
                          OperatorText noun, const char* other) {
    if (clash == RecordClash::none) return;
    static constexpr OperatorText texts[] = {
        OperatorText::record_is_log, OperatorText::record_is_log,
        OperatorText::record_is_channel_file, OperatorText::record_is_other,
        OperatorText::record_is_folder};
    hint_.clear();
    hint_.append_pattern(operator_text(texts[static_cast<int>(clash)], language),
                         {variable, *path, operator_text(noun, language), other});
    console_.line(hint_.view());
    path.reset();
  };
  refuse(trace, "CHPRG_TRACE", trace_path_, OperatorText::trace_noun, "CHPRG_RESULT");
  // Two variables that name one file: one line says so for both.
  if (trace == RecordClash::other_record) {
    result_path_.reset();
    return;
  }
  refuse(result, "CHPRG_RESULT", result_path_, OperatorText::result_noun, "CHPRG_TRACE");
}

HintFacts ProgramRun::hint_facts() const {
  HintFacts facts;
  facts.port_name = settings_.port_name;
  facts.port = &ports_.opened_port();
  facts.channel_file = settings_.channel_file;
  facts.bytes_sent = link_record_.bytes_sent();
  facts.language = console_.language();
  facts.error_words = platform_.system.error_words(failure_.error);
  facts.drive_letters = platform_.files.has_drive_letters();
  return facts;
}

void ProgramRun::tell_port_word(std::string_view command_line_tail) {
  if (!console_.shows_lines() || words_.count < 2) return;
  // The word as typed: a device's name keeps its case.
  WordList typed;
  split_words(
      command_line_tail.substr(0, command_line_tail.find_first_of(std::string_view("\r\0", 2))),
      typed);
  if (typed.count < 2) return;
  HintText hint;
  compose_port_word_hint(typed.word(2), settings_.port_name,
                         platform_.ports.describe(settings_.port_name), console_.language(), hint);
  if (!hint.empty()) console_.line(hint.view());
}

void ProgramRun::tell_before_transfer() {
  if (!console_.shows_lines()) return;
  const Language language = console_.language();
  const std::string file = cp437_to_utf8(settings_.channel_file);
  FixedText<1024> line;
  const std::string count = std::to_string(channel_notes_.channels());
  line.append_pattern(operator_text(channel_notes_.channels() == 1 ? OperatorText::summary_one
                                                                   : OperatorText::summary_many,
                                    language),
                      {count, file, settings_.port_name, ports_.opened_port().device});
  console_.line(line.view());
  if (!channel_notes_.any_doubt()) return;

  // One line: the first of each kind of text the programs replace or ignore.
  line.clear();
  const auto separate = [&line] {
    if (!line.empty()) line.append(", ");
  };
  if (channel_notes_.replaced() != 0) {
    char megahertz[16];
    std::snprintf(megahertz, sizeof megahertz, "%.3f",
                  frequency_of_code(channel_notes_.replacement_code()) / 1000.0);
    line.append_pattern(operator_text(channel_notes_.replaced() == 1 ? OperatorText::replaced_one
                                                                     : OperatorText::replaced_many,
                                      language),
                        {std::to_string(channel_notes_.replaced()), megahertz,
                         std::to_string(channel_notes_.first_replaced_line()),
                         shown_text(channel_notes_.first_replaced_text())});
  }
  if (channel_notes_.ignored() != 0) {
    separate();
    line.append_pattern(operator_text(channel_notes_.ignored() == 1 ? OperatorText::ignored_one
                                                                    : OperatorText::ignored_many,
                                      language),
                        {std::to_string(channel_notes_.ignored()),
                         std::to_string(channel_notes_.first_ignored_line()),
                         shown_text(channel_notes_.first_ignored_text())});
  }
  if (channel_notes_.run_together_first() != 0) {
    separate();
    line.append_pattern(operator_text(OperatorText::run_together, language),
                        {std::to_string(channel_notes_.run_together_first()),
                         std::to_string(channel_notes_.run_together_last())});
  }
  if (channel_notes_.begins_with_byte_order_mark()) {
    separate();
    line.append_pattern(operator_text(OperatorText::byte_order_mark, language), {});
  }
  if (channel_notes_.decimal_comma_line() != 0) {
    separate();
    line.append_pattern(operator_text(OperatorText::decimal_comma, language),
                        {std::to_string(channel_notes_.decimal_comma_line()),
                         shown_text(channel_notes_.decimal_comma_fix())});
  }
  line.append_pattern(operator_text(OperatorText::warning_close, language), {file});
  console_.line(line.view());
}

void ProgramRun::tell_transfer_outcome() {
  result_.channels = channel_notes_.channels();
  if (transfer_end_ == TransferStep::not_ready) {
    result_.outcome = RunOutcome::not_ready;
  } else if (transfer_end_ == TransferStep::not_started) {
    result_.outcome = RunOutcome::not_started;
  } else {
    result_.outcome = RunOutcome::ok;
    return;
  }
  if (!console_.shows_lines()) return;
  compose_refusal_hint(
      result_.outcome == RunOutcome::not_ready ? Refusal::not_ready : Refusal::not_started,
      hint_facts(), hint_);
  console_.line(hint_.view());
}

void ProgramRun::tell_failure(int number, FailureLocation where) {
  result_.outcome = RunOutcome::error;
  result_.error_number = number;
  result_.where = where;
  failure_message_.clear();
  failure_message_.append(message_text(number));
  result_.message = failure_message_.view();
  result_.channels = channel_notes_.channels();
  if (!console_.shows_lines()) return;
  compose_failure_hint(number, failure_, hint_facts(), hint_);
  if (!hint_.empty()) console_.line(hint_.view());
}

void ProgramRun::tell_fatal_failure(std::string_view text) {
  result_.outcome = RunOutcome::error;
  result_.error_number = 0;
  failure_message_.clear();
  failure_message_.append(text);
  result_.message = failure_message_.view();
  result_.channels = channel_notes_.channels();
}

void ProgramRun::write_run_records() {
  const Language language = console_.language();
  if (trace_path_ &&
      !link_record_.write_trace(platform_.files, *trace_path_, identity_.program_name)) {
    char shown[1024];
    const std::size_t length = platform_.files.shown_path(*trace_path_, shown);
    hint_.clear();
    hint_.append_pattern(operator_text(OperatorText::trace_not_written, language),
                         {std::string_view(shown, length), "cannot be created or written"});
    console_.line_regardless(hint_.view());
  }
  if (!result_path_) return;
  result_.port = settings_.help_shown ? std::string_view{} : std::string_view(settings_.port_name);
  result_.channel_file = settings_.channel_file;
  result_.bytes_sent = link_record_.bytes_sent();
  result_.elapsed_us = link_record_.elapsed_us();
  compose_result(result_, result_text_);
  HostResult<std::unique_ptr<File>> opened = platform_.files.open_for_writing(*result_path_);
  bool written = opened.ok();
  if (written) {
    const std::string_view text = result_text_.view();
    const auto put = opened.value->write(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    written = put.ok() && put.value == text.size();
    written = opened.value->close() == no_host_error && written;
  }
  if (!written) {
    char shown[1024];
    const std::size_t length = platform_.files.shown_path(*result_path_, shown);
    hint_.clear();
    hint_.append_pattern(operator_text(OperatorText::result_not_written, language),
                         {std::string_view(shown, length), "cannot be created or written"});
    console_.line_regardless(hint_.view());
  }
}

void ProgramRun::end_at_once() {
  // A failure while the run already ends (no memory left for the report,
  // say) gets no second report and no second close-down.
  platform_.system.restore_break_checking();
  platform_.system.exit_process(0);
  std::abort();  // an exit that returns breaks the contract
}

}  // namespace chprg

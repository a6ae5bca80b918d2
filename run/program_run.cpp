#include "run/program_run.h"

#include <cstdlib>
#include <new>
#include <string>

#include "channels/channel_file.h"
#include "channels/channel_reader.h"
#include "channels/transfer_log.h"
#include "errors/error_number.h"
#include "link/pacing_delay.h"
#include "link/transfer.h"
#include "run/close_down.h"
#include "run/command_line.h"
#include "run/run_time_error_report.h"

namespace chprg {
namespace {

// The run that the new-handler serves.
ProgramRun* memory_user = nullptr;

void out_of_string_space() {
  if (memory_user != nullptr && memory_user->release_reserve_for_close_down()) return;  // retried
  raise_run_time_error(error_number::out_of_string_space);
}

// The channel file as the log sees it: a file named on disk, or none for a
// device.
std::optional<HeldFile> held_file(const ChannelFile& file) {
  if (!file.is_open() || file.is_device() || file.host_path().empty()) return std::nullopt;
  return HeldFile{file.host_path(), file.identity()};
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

ProgramRun::ProgramRun(const ProgramIdentity& identity, Platform& platform)
    : identity_(identity), platform_(platform) {}

void ProgramRun::run(std::string_view command_line_tail) {
  console_flags_ = start_up_checks(platform_.system, platform_.console);
  platform_.system.watch_for_stop();
  split_words(prepare_command_line(command_line_tail), words_);
  settings_ = RunSettings{};
  image_ = create_image();
  examine_command_line(words_, settings_, platform_.console);
  if (!settings_.help_shown) run_phases();
  resources_.release_all();
  end_program();
}

void ProgramRun::run_phases() {
  // A stop asked from outside is taken between the phases too, so that
  // nothing reaches the radio after it.
  resources_.channel_file =
      open_channel_file(settings_.channel_file, platform_.files, platform_.ports);
  at_pause();
  resources_.link = open_link(settings_.port_name, platform_.ports);
  at_pause();
  read_channels(resources_.channel_file, image_, words_);
  at_pause();
  write_log(image_, platform_.files, resources_.log_file, held_file(resources_.channel_file));
  at_pause();
  PacingDelay pacing(platform_.clock, identity_.pacing_factor);
  run_transfer(resources_.link, settings_.status_port, image_, pacing, platform_.console, *this);
  // The channel file stays open during the whole transfer.
  close_channel_file(resources_.channel_file);
  close_link(resources_.link);
}

void ProgramRun::end_program() {
  close_down_with(0);
}

void ProgramRun::on_run_time_error(int number, FailureLocation where) {
  if (ending_) end_at_once();
  ending_ = true;
  // A read or open that a stop interrupted is no failure of the run.
  if (platform_.system.stop_asked()) close_down_with(0);
  compose_run_time_error_report(report_, number, identity_.module_name, where);
  platform_.console.write(report_.view());
  close_down_with(number);
}

void ProgramRun::on_fatal_failure(std::string_view text) {
  if (ending_) end_at_once();
  ending_ = true;
  compose_plain_report(report_, text);
  platform_.console.write(report_.view());
  close_down_with(0);  // no pause after a fatal failure
}

void ProgramRun::at_pause() {
  if (!ending_ && platform_.system.stop_asked()) close_down_with(0);
}

bool ProgramRun::release_reserve_for_close_down() {
  return ending_ && reserve_.release();
}

void ProgramRun::close_down_with(int error) {
  ending_ = true;
  current_error_ = error;
  close_down(current_error_, console_flags_, resources_, platform_);
}

void ProgramRun::end_at_once() {
  // A failure while the run already ends (no memory left for the report,
  // say) gets no second report and no second close-down.
  platform_.system.restore_break_checking();
  platform_.system.exit_process(0);
  std::abort();  // an exit that returns breaks the contract
}

}  // namespace chprg

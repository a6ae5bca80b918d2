#include "run/close_down.h"

#include <cstdlib>

#include "run/run_time_error_report.h"

namespace chprg {

void close_down(int current_error, const ConsoleFlags& flags, Platform& platform) {
  // Once everything is released, a stop asked from outside ends the process
  // by its own signal: no pause then.
  platform.system.stop_watching();
  const bool at_keyboard =
      flags.stdin_is_console && flags.stdout_is_console && platform.console.may_take_keyboard();
  if (current_error != 0 && at_keyboard) {
    platform.console.write("\r\n");
    platform.console.write(pause_text);
    platform.console.wait_for_key(pause_settle_ms);
    platform.console.write("\r\n");
  } else if (at_keyboard && platform.system.console_closes_at_end()) {
    // Started by a double-click: the window would close before the result
    // could be read.
    platform.console.write_to_stderr(close_window_text);
    platform.console.wait_for_key(pause_settle_ms);
  }
  platform.system.restore_break_checking();
  platform.system.exit_process(0);
  std::abort();  // an exit that returns breaks the contract
}

}  // namespace chprg

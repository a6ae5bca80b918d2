#include "run/close_down.h"

#include <cstdlib>

#include "run/run_time_error_report.h"

namespace chprg {

void close_down(int current_error, const ConsoleFlags& flags, Platform& platform) {
  // Once everything is released, a stop asked from outside ends the process
  // by its own signal: no pause then.
  platform.system.stop_watching();
  if (current_error != 0 && flags.stdin_is_console && flags.stdout_is_console &&
      platform.console.may_take_keyboard()) {
    platform.console.write("\r\n");
    platform.console.write(pause_text);
    platform.console.wait_for_key(pause_settle_ms);
    platform.console.write("\r\n");
  }
  platform.system.restore_break_checking();
  platform.system.exit_process(0);
  std::abort();  // an exit that returns breaks the contract
}

}  // namespace chprg

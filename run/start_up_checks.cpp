#include "run/start_up_checks.h"

#include "run/run_time_error_report.h"

namespace chprg {

ConsoleFlags start_up_checks(SystemServices& system, Console& console) {
  const SystemVersion version = system.version();
  if (version.major < 2) system.exit_process(0);
  if (version.major == 2 && version.minor < 10) {
    console.write(plain_report(start_up_text));
    system.exit_process(0);
  }
  ConsoleFlags flags;
  flags.stdout_is_console = console.stdout_is_console();
  flags.stdin_is_console = console.stdin_is_console();
  system.break_checking_off();
  return flags;
}

}  // namespace chprg

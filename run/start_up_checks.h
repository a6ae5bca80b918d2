// The checks made before the first step of a run.
#pragma once

#include "platform/console.h"
#include "platform/system_services.h"

namespace chprg {

/// Whether the standard handles are the console, settled once at start-up.
struct ConsoleFlags {
  bool stdout_is_console = false;
  bool stdin_is_console = false;
};

/// Ends the process on a system older than 2.10 (silently below 2.0, with
/// the start-up report on 2.x); otherwise settles the console flags and
/// switches break checking off until the close-down.
ConsoleFlags start_up_checks(SystemServices& system, Console& console);

}  // namespace chprg

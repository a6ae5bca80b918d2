// The end of every run.
#pragma once

#include <string_view>

#include "platform/platform.h"
#include "run/start_up_checks.h"

namespace chprg {

/// How long the pause lets earlier keystrokes settle before they are dropped.
inline constexpr int pause_settle_ms = 300;

/// The line on standard error before the wait of a window that closes when
/// the run ends.
inline constexpr std::string_view close_window_text = "Press any key to close this window\n";

/// Once the session has released everything it opened: ends the process as
/// asked when a stop was asked from outside; otherwise makes a watching user
/// press a key after a run-time error (`current_error` not 0), or after any
/// end when the process's console window closes with it (a double-click),
/// restores the break setting and ends the process with status 0.
[[noreturn]] void close_down(int current_error, const ConsoleFlags& flags, Platform& platform);

}  // namespace chprg

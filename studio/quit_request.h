// The request from outside to end the studio: Ctrl-C, SIGTERM (on Windows
// Ctrl-C, Ctrl-Break and the console window's closing).
#pragma once

#include <functional>

namespace chprg {

/// From now on such a request calls `quit` (once, on a thread of its own)
/// instead of ending the process at once. Call before any other thread is
/// started.
void on_quit_request(std::function<void()> quit);

}  // namespace chprg

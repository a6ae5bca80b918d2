// The signals by which someone outside asks a run to stop: SIGTERM, SIGHUP
// and SIGQUIT. While they are watched, one only marks the stop; the run ends
// at its next safe point, closes down, and then ends by the same signal.
#pragma once

namespace chprg {

/// Catches the stop signals; a signal the process ignores stays ignored.
/// Blocking reads and opens are interrupted by them (no restart).
void watch_stop_signals();

/// The stop signal that arrived while watched, or 0.
int stop_signal();

/// Puts back the dispositions that watch_stop_signals() found. When a stop
/// signal arrived, ends the process by that signal and does not return.
void end_watching_stop_signals();

}  // namespace chprg

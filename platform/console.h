// The console: the screen, standard output, and the keyboard of the pause.
#pragma once

#include <string_view>

namespace chprg {

/// Every text of the programs goes out through one console writer, unbuffered,
/// so that messages and reports keep their order when output is a file.
class Console {
 public:
  virtual ~Console() = default;

  /// Writes code page 437 bytes to standard output. Failures are ignored: the
  /// programs write their messages and reports without checking the result.
  virtual void write(std::string_view cp437) = 0;

  /// True when standard output is a terminal (the console device).
  virtual bool stdout_is_console() = 0;
  /// True when standard input is a terminal (the console device).
  virtual bool stdin_is_console() = 0;

  /// True when the process may take the terminal's keyboard: it is in the
  /// terminal's foreground process group. A background job may not; changing
  /// the terminal's mode there would stop it.
  virtual bool may_take_keyboard() = 0;

  /// The keystroke of the pause: waits about `settle_ms` milliseconds,
  /// discards every keystroke already typed, then waits without a time limit
  /// for one key, read without echo. End of input counts as a key. Does
  /// nothing when the process may not take the keyboard.
  virtual void wait_for_key(int settle_ms) = 0;

  // Standard error carries what the programs tell the operator beyond their
  // own messages. A host without it keeps these defaults: nothing is shown.

  /// True when standard error is a terminal.
  virtual bool stderr_is_console() { return false; }
  /// Writes UTF-8 text to standard error, unbuffered and unchecked. On a
  /// terminal whose character set is not UTF-8 the accents are taken off.
  virtual void write_to_stderr(std::string_view utf8) { static_cast<void>(utf8); }
  /// True when a line may be drawn on the standard-error terminal now: the
  /// process is in its foreground group (a background job would be
  /// stopped) and the terminal takes the bytes without blocking.
  virtual bool stderr_ready_for_drawing() { return false; }
  /// The width in columns of the standard-error terminal now (the window
  /// may be resized at any time); 0 when it cannot be told.
  virtual int stderr_columns() { return 0; }
};

/// Writes one message line: the text, then CR LF.
inline void print_line(Console& console, std::string_view cp437) {
  console.write(cp437);
  console.write("\r\n");
}

}  // namespace chprg

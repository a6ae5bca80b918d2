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
};

/// Writes one message line: the text, then CR LF.
inline void print_line(Console& console, std::string_view cp437) {
  console.write(cp437);
  console.write("\r\n");
}

}  // namespace chprg

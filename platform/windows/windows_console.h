// The console on Windows: Unicode to a console window, code page 437 bytes to
// a redirected standard output, and the console's keyboard for the pause.
#pragma once

#include "platform/console.h"

namespace chprg {

class WindowsConsole : public Console {
 public:
  void write(std::string_view cp437) override;
  bool stdout_is_console() override;
  bool stdin_is_console() override;
  bool may_take_keyboard() override;
  void wait_for_key(int settle_ms) override;
  bool stderr_is_console() override;
  void write_to_stderr(std::string_view utf8) override;
  /// The progress line is drawn with terminal sequences: only on a console
  /// that takes them (Windows 10 and later).
  bool stderr_ready_for_drawing() override;
  int stderr_columns() override;

 private:
  enum class Sequences { unknown, taken, refused };
  Sequences stderr_sequences_ = Sequences::unknown;
};

}  // namespace chprg

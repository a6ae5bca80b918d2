// The console on a POSIX host: standard output, and the terminal for the pause.
#pragma once

#include "platform/console.h"

namespace chprg {

/// How the texts for a descriptor are shown: exactly as they are (a file, a
/// pipe, a code page 437 terminal), as UTF-8, or in plain ASCII on a
/// terminal whose character set is neither.
enum class TerminalCharacters { exact, utf8, plain };

/// The way for `descriptor`, from whether it is a terminal and the locale.
TerminalCharacters terminal_characters(int descriptor);

class PosixConsole : public Console {
 public:
  PosixConsole();

  void write(std::string_view cp437) override;
  bool stdout_is_console() override;
  bool stdin_is_console() override;
  bool may_take_keyboard() override;
  void wait_for_key(int settle_ms) override;
  bool stderr_is_console() override;
  void write_to_stderr(std::string_view utf8) override;
  bool stderr_ready_for_drawing() override;
  int stderr_columns() override;

 private:
  TerminalCharacters stdout_characters_;
  TerminalCharacters stderr_characters_;
};

/// True when the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool locale_is_utf8();

}  // namespace chprg

// The console on a POSIX host: standard output, and the terminal for the pause.
#pragma once

#include "platform/console.h"

namespace chprg {

class PosixConsole : public Console {
 public:
  PosixConsole();

  void write(std::string_view cp437) override;
  bool stdout_is_console() override;
  bool stdin_is_console() override;
  bool may_take_keyboard() override;
  void wait_for_key(int settle_ms) override;

 private:
  bool transcode_to_utf8_;
};

/// True when the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool locale_is_utf8();

}  // namespace chprg

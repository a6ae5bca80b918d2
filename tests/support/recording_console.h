// A console that keeps what was written, for in-process tests.
#pragma once

#include <string>

#include "platform/console.h"

namespace chprg::testing {

class RecordingConsole : public Console {
 public:
  std::string output;
  bool stdout_terminal = false;
  bool stdin_terminal = false;
  bool keyboard_ours = true;
  int keys_waited_for = 0;

  void write(std::string_view cp437) override { output += cp437; }
  bool stdout_is_console() override { return stdout_terminal; }
  bool stdin_is_console() override { return stdin_terminal; }
  bool may_take_keyboard() override { return keyboard_ours; }
  void wait_for_key(int) override { ++keys_waited_for; }
};

}  // namespace chprg::testing

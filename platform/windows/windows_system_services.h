// Process-wide services on Windows: the console's control events.
#pragma once

#include <functional>

#include "platform/system_services.h"

namespace chprg {

/// True when GetConsoleProcessList counted `processes` processes and that
/// means this process has its console to itself: a window that closes when
/// it ends. 0 is a failed count (no console at all).
bool console_owned_alone(unsigned long processes);

class WindowsSystemServices : public SystemServices {
 public:
  WindowsSystemServices() = default;
  WindowsSystemServices(const WindowsSystemServices&) = delete;
  WindowsSystemServices& operator=(const WindowsSystemServices&) = delete;

  SystemVersion version() override;
  void settle_process() override;
  /// Ctrl-C and Ctrl-Break are ignored from here on; closing the console
  /// window, logging off and shutting down run `on_end` first.
  void break_checking_off() override;
  void restore_break_checking() override;
  std::optional<std::string> variable(const char* name) override;
  /// The user's interface language, as the system's language settings say.
  Language message_language() override;
  /// The ports are COM1 and COM2; no manual pages, no emulator.
  HostHelp help() override;
  /// FormatMessage's words, in the user's language.
  std::string_view error_words(HostError error) override;
  /// GetConsoleProcessList: started from Explorer (a double-click), the
  /// process is the only one in its console.
  bool console_closes_at_end() override;
  [[noreturn]] void exit_process(int status) override;

  /// What the process must do before the system ends it (close the serial
  /// port, so that DTR drops). Runs on the system's control thread.
  void run_before_forced_end(std::function<void()> on_end) { on_end_ = std::move(on_end); }

 private:
  static int __stdcall on_control_event(unsigned long event);

  std::function<void()> on_end_;
  bool handler_installed_ = false;
};

}  // namespace chprg

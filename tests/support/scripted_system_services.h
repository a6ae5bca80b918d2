// System services with a chosen version; ending the process unwinds.
#pragma once

#include "platform/system_services.h"

namespace chprg::testing {

struct ProcessExit {
  int status;
};
/// The process ended by the stop that was asked for.
struct ProcessStop {};

class ScriptedSystemServices : public SystemServices {
 public:
  SystemVersion reported_version{3, 30};
  bool break_checking_is_off = false;
  bool watching_for_stop = false;
  /// Set by a test to ask the run to stop.
  bool stop_requested = false;
  /// The process has its console window to itself (a double-click).
  bool console_alone = false;

  SystemVersion version() override { return reported_version; }
  void settle_process() override {}
  void break_checking_off() override { break_checking_is_off = true; }
  void restore_break_checking() override { break_checking_is_off = false; }
  void watch_for_stop() override { watching_for_stop = true; }
  bool stop_asked() override { return watching_for_stop && stop_requested; }
  void stop_watching() override {
    const bool stopped = stop_asked();
    watching_for_stop = false;
    if (stopped) throw ProcessStop{};
  }
  bool console_closes_at_end() override { return console_alone; }
  [[noreturn]] void exit_process(int status) override { throw ProcessExit{status}; }
};

}  // namespace chprg::testing

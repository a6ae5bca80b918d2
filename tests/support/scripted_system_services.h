// System services with a chosen version; ending the process unwinds.
#pragma once

#include "platform/system_services.h"

namespace chprg::testing {

struct ProcessExit {
  int status;
};

class ScriptedSystemServices : public SystemServices {
 public:
  SystemVersion reported_version{3, 30};
  bool break_checking_is_off = false;

  SystemVersion version() override { return reported_version; }
  void settle_process() override {}
  void break_checking_off() override { break_checking_is_off = true; }
  void restore_break_checking() override { break_checking_is_off = false; }
  [[noreturn]] void exit_process(int status) override { throw ProcessExit{status}; }
};

}  // namespace chprg::testing

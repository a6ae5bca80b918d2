// Process-wide services on a POSIX host.
#pragma once

#include <signal.h>

#include "platform/system_services.h"

namespace chprg {

class PosixSystemServices : public SystemServices {
 public:
  SystemVersion version() override;
  void settle_process() override;
  void break_checking_off() override;
  void restore_break_checking() override;
  void watch_for_stop() override;
  bool stop_asked() override;
  void stop_watching() override;
  bool take_break() override;
  std::optional<std::string> variable(const char* name) override;
  Language message_language() override;
  [[noreturn]] void exit_process(int status) override;

 private:
  sigset_t saved_mask_{};
  bool interrupt_saved_ = false;
};

}  // namespace chprg

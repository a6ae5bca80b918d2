#include "platform/posix/posix_system_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/posix_stop_signals.h"
#include "platform/posix/system_calls.h"

namespace chprg {

SystemVersion PosixSystemServices::version() {
  // The system the programs were made for, at a level with sharing and
  // extended error reports, which this host provides.
  return {3, 30};
}

void PosixSystemServices::settle_process() {
  // A closed standard descriptor would be reused by the next open, and the
  // channel file or the port would then receive console text.
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0 && null != descriptor) {
        ::dup2(null, descriptor);
        system_calls.close(null);
      }
    }
  }
  // A closed output pipe or a file-size limit shows as a failing write.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void PosixSystemServices::break_checking_off() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  interrupt_saved_ = ::sigaction(SIGINT, &ignore, &saved_interrupt_) == 0;
}

void PosixSystemServices::restore_break_checking() {
  if (interrupt_saved_) {
    ::sigaction(SIGINT, &saved_interrupt_, nullptr);
    interrupt_saved_ = false;
  }
}

void PosixSystemServices::watch_for_stop() {
  watch_stop_signals();
}

bool PosixSystemServices::stop_asked() {
  return stop_signal() != 0;
}

void PosixSystemServices::stop_watching() {
  end_watching_stop_signals();
}

void PosixSystemServices::exit_process(int status) {
  std::_Exit(status);
}

}  // namespace chprg

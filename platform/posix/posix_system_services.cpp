#include "platform/posix/posix_system_services.h"
#include "platform/port_map.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// Ctrl-C is held back (blocked) rather than ignored: it then waits as a
// pending signal that take_break() can see, and no call is interrupted by it.
void PosixSystemServices::break_checking_off() {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  interrupt_saved_ = ::pthread_sigmask(SIG_BLOCK, &interrupt, &saved_mask_) == 0;
}

bool PosixSystemServices::take_break() {
  if (!interrupt_saved_) return false;
  sigset_t pending;
  if (::sigpending(&pending) != 0 || sigismember(&pending, SIGINT) != 1) return false;
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  int taken = 0;
  ::sigwait(&interrupt, &taken);  // returns at once: the signal is pending
  return true;
}

void PosixSystemServices::restore_break_checking() {
  if (!interrupt_saved_) return;
  interrupt_saved_ = false;
  // A break still pending is dropped, not delivered when the mask opens.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const bool swapped = ::sigaction(SIGINT, &ignore, &previous) == 0;
  ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  if (swapped) ::sigaction(SIGINT, &previous, nullptr);
}

std::optional<std::string> PosixSystemServices::variable(const char* name) {
  return process_variable(name);
}

std::optional<std::string> process_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Language PosixSystemServices::message_language() {
  // The first of these that is set names the language of messages.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const bool hungarian =
        std::strncmp(value, "hu", 2) == 0 &&
        (value[2] == '\0' || value[2] == '_' || value[2] == '.' || value[2] == '@');
    return hungarian ? Language::hungarian : Language::english;
  }
  return Language::english;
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

#include "platform/posix/posix_stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <iterator>

namespace chprg {
namespace {

constexpr int stop_signals[] = {SIGTERM, SIGHUP, SIGQUIT};

// The one piece of state a signal handler may touch.
volatile sig_atomic_t arrived = 0;

struct Watch {
  bool active = false;
  struct sigaction previous[std::size(stop_signals)]{};
};
Watch watch;

void mark_stop(int signal_number) {
  if (arrived == 0) arrived = signal_number;
}

}  // namespace

void watch_stop_signals() {
  if (watch.active) return;
  struct sigaction marking {};
  marking.sa_handler = mark_stop;
  sigemptyset(&marking.sa_mask);
  marking.sa_flags = 0;  // no SA_RESTART: a blocking read returns to be checked
  for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
    ::sigaction(stop_signals[i], nullptr, &watch.previous[i]);
    if (watch.previous[i].sa_handler != SIG_IGN) ::sigaction(stop_signals[i], &marking, nullptr);
  }
  watch.active = true;
}

int stop_signal() {
  return arrived;
}

void end_watching_stop_signals() {
  if (!watch.active) return;
  for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
    ::sigaction(stop_signals[i], &watch.previous[i], nullptr);
  }
  watch.active = false;
  const int signal_number = arrived;
  if (signal_number == 0) return;
  // Ended by the signal itself, so that the caller sees how the run ended.
  struct sigaction ending {};
  ending.sa_handler = SIG_DFL;
  sigemptyset(&ending.sa_mask);
  ::sigaction(signal_number, &ending, nullptr);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);  // not reached: the default action ends the process
}

}  // namespace chprg

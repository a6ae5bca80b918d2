// Quit requests on POSIX hosts: SIGINT, SIGTERM and SIGHUP, taken by a
// thread that waits for them, so that nothing runs in a signal handler.
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "studio/quit_request.h"

namespace chprg {

void on_quit_request(std::function<void()> quit) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // Blocked here, the signals stay blocked in every thread started later.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A page that goes away mid-answer must not end the server.
  signal(SIGPIPE, SIG_IGN);
  std::thread([signals, quit = std::move(quit)] {
    int taken = 0;
    while (sigwait(&signals, &taken) != 0) {
    }
    quit();
  }).detach();
}

}  // namespace chprg

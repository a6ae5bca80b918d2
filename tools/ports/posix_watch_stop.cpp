// The end of a watch on a POSIX host: a self-pipe for the signals, so that
// a signal that comes between two waits is not lost, and the terminal in
// non-canonical mode for single keys.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "tools/ports/watch_stop.h"

namespace chprg {
namespace {

constexpr std::array<int, 4> caught_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

int signal_pipe_writer = -1;

void note_signal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t put = ::write(signal_pipe_writer, &byte, 1);
  errno = saved;
}

class PosixWatchStop final : public WatchStop {
 public:
  explicit PosixWatchStop(std::optional<double> seconds) : WatchStop(seconds) {
    if (::pipe(pipe_) == 0) {
      for (const int end : pipe_) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
      }
      signal_pipe_writer = pipe_[1];
      struct sigaction action {};
      action.sa_handler = note_signal;
      // The pipe wakes the wait; an output line the signal lands in is
      // finished, not cut short with EINTR (which stdio keeps as an error).
      action.sa_flags = SA_RESTART;
      sigemptyset(&action.sa_mask);
      for (std::size_t i = 0; i < caught_signals.size(); ++i) {
        ::sigaction(caught_signals[i], &action, &previous_[i]);
      }
    }
    // Keys only from the terminal this process has in the foreground: in
    // the background, reading it or changing its mode would stop us.
    if (::isatty(STDIN_FILENO) == 1 && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp() &&
        ::tcgetattr(STDIN_FILENO, &saved_mode_) == 0) {
      termios mode = saved_mode_;
      mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      mode.c_cc[VMIN] = 1;
      mode.c_cc[VTIME] = 0;
      takes_keys_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
    }
  }

  ~PosixWatchStop() override {
    if (takes_keys_) {
      ::tcflush(STDIN_FILENO, TCIFLUSH);  // the key that ended the watch, and any after it
      ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode_);
    }
    if (pipe_[0] >= 0) {
      for (std::size_t i = 0; i < caught_signals.size(); ++i) {
        ::sigaction(caught_signals[i], &previous_[i], nullptr);
      }
      signal_pipe_writer = -1;
      ::close(pipe_[0]);
      ::close(pipe_[1]);
    }
  }

  PosixWatchStop(const PosixWatchStop&) = delete;
  PosixWatchStop& operator=(const PosixWatchStop&) = delete;

  bool takes_keys() const override { return takes_keys_; }

  std::optional<StopReason> wait_for_event(int wait_ms) override {
    std::array<pollfd, 2> polls{
        {{pipe_[0], POLLIN, 0}, {takes_keys_ ? STDIN_FILENO : -1, POLLIN, 0}}};
    const int ready = ::poll(polls.data(), polls.size(), wait_ms);
    if (ready > 0 && (polls[0].revents & POLLIN) != 0) {
      unsigned char number = 0;
      if (::read(pipe_[0], &number, 1) == 1) {
        return number == SIGINT ? StopReason::interrupt : StopReason::signal;
      }
    }
    if (ready > 0 && (polls[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      unsigned char key = 0;
      const ssize_t got = ::read(STDIN_FILENO, &key, 1);
      // A key, or the terminal gone.
      if (got >= 0 || (errno != EAGAIN && errno != EINTR)) return StopReason::key;
    }
    return std::nullopt;
  }

 private:
  int pipe_[2] = {-1, -1};
  std::array<struct sigaction, caught_signals.size()> previous_{};
  termios saved_mode_{};
  bool takes_keys_ = false;
};

}  // namespace

std::unique_ptr<WatchStop> make_watch_stop(std::optional<double> seconds) {
  return std::make_unique<PosixWatchStop>(seconds);
}

}  // namespace chprg

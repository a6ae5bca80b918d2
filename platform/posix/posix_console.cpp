#include "platform/posix/posix_console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/code_page_437.h"
#include "platform/posix/retry_after_signal.h"
#include "platform/posix/system_calls.h"

namespace chprg {
namespace {

void write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put =
        retry_after_signal(-1, system_calls.write, descriptor, bytes.data(), bytes.size());
    if (put <= 0) return;  // console output is never checked
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void sleep_ms(int ms) {
  timespec delay{ms / 1000, (ms % 1000) * 1000000L};
  // An interrupted sleep goes on with the time it had left.
  retry_after_signal(-1, ::nanosleep, &delay, &delay);
}

// Reads one keystroke; the rest of an escape sequence (an arrow key) that
// follows within a moment belongs to the same key.
void read_one_key(int descriptor) {
  unsigned char byte = 0;
  const ssize_t got = retry_after_signal(-1, system_calls.read, descriptor, &byte, std::size_t{1});
  if (got != 1 || byte != 0x1B) return;
  pollfd more{descriptor, POLLIN, 0};
  unsigned char rest[16];
  while (::poll(&more, 1, 30) > 0 && (more.revents & POLLIN)) {
    if (system_calls.read(descriptor, rest, sizeof rest) <= 0) return;
  }
}

// The terminal's mode while the pause has changed it, for a signal that
// ends the process in the middle of the pause.
termios mode_before_pause{};

void restore_mode_and_end(int signal_number) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &mode_before_pause);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// The signals that would end a process waiting at the pause: the terminal's
// mode is put back first. Signals the process ignores stay ignored.
class ModeRestoringSignals {
 public:
  ModeRestoringSignals() {
    struct sigaction restoring {};
    restoring.sa_handler = restore_mode_and_end;
    sigemptyset(&restoring.sa_mask);
    for (std::size_t i = 0; i < std::size(signals_); ++i) {
      ::sigaction(signals_[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler == SIG_DFL) ::sigaction(signals_[i], &restoring, nullptr);
    }
  }
  ~ModeRestoringSignals() {
    for (std::size_t i = 0; i < std::size(signals_); ++i) {
      ::sigaction(signals_[i], &previous_[i], nullptr);
    }
  }
  ModeRestoringSignals(const ModeRestoringSignals&) = delete;
  ModeRestoringSignals& operator=(const ModeRestoringSignals&) = delete;

 private:
  static constexpr int signals_[] = {SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction previous_[std::size(signals_)]{};
};

}  // namespace

bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string text(value);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("utf-8") != std::string::npos || text.find("utf8") != std::string::npos;
  }
  return false;
}

PosixConsole::PosixConsole() : transcode_to_utf8_(::isatty(STDOUT_FILENO) && locale_is_utf8()) {}

void PosixConsole::write(std::string_view cp437) {
  if (!transcode_to_utf8_) {
    write_all(STDOUT_FILENO, cp437);
    return;
  }
  // In pieces through a buffer of its own: a report written because memory
  // ran out must not need any.
  char utf8[256];
  std::size_t used = 0;
  for (const char byte : cp437) {
    if (used + 3 > sizeof utf8) {
      write_all(STDOUT_FILENO, std::string_view(utf8, used));
      used = 0;
    }
    used += cp437_to_utf8(byte, utf8 + used);
  }
  write_all(STDOUT_FILENO, std::string_view(utf8, used));
}

bool PosixConsole::stdout_is_console() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool PosixConsole::stdin_is_console() {
  return ::isatty(STDIN_FILENO) == 1;
}

bool PosixConsole::may_take_keyboard() {
  return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

void PosixConsole::wait_for_key(int settle_ms) {
  if (!may_take_keyboard()) return;
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  mode_before_pause = saved;
  const ModeRestoringSignals restoring;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    sleep_ms(settle_ms);
    ::tcflush(STDIN_FILENO, TCIFLUSH);  // keys typed before the pause do not end it
    read_one_key(STDIN_FILENO);
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace chprg

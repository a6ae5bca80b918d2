#include "platform/posix/posix_console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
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

namespace {

// The locale's character set as LC_ALL, LC_CTYPE or LANG name it (the first
// that is set), in lower case; "" when none is set.
std::string locale_character_set() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string text(value);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto point = text.find('.');
    if (point == std::string::npos) return {};
    return text.substr(point + 1, text.find('@', point) - point - 1);
  }
  return {};
}

}  // namespace

bool locale_is_utf8() {
  const std::string set = locale_character_set();
  return set == "utf-8" || set == "utf8";
}

TerminalCharacters terminal_characters(int descriptor) {
  if (::isatty(descriptor) != 1) return TerminalCharacters::exact;
  const std::string set = locale_character_set();
  if (set == "utf-8" || set == "utf8") return TerminalCharacters::utf8;
  if (set == "cp437" || set == "ibm437" || set == "437") return TerminalCharacters::exact;
  return TerminalCharacters::plain;
}

PosixConsole::PosixConsole()
    : stdout_characters_(terminal_characters(STDOUT_FILENO)),
      stderr_characters_(terminal_characters(STDERR_FILENO)) {}

void PosixConsole::write(std::string_view cp437) {
  if (stdout_characters_ == TerminalCharacters::exact) {
    write_all(STDOUT_FILENO, cp437);
    return;
  }
  // In pieces through a buffer of its own: a report written because memory
  // ran out must not need any.
  char piece[256];
  std::size_t used = 0;
  for (const char byte : cp437) {
    if (used + 3 > sizeof piece) {
      write_all(STDOUT_FILENO, std::string_view(piece, used));
      used = 0;
    }
    if (stdout_characters_ == TerminalCharacters::utf8) {
      used += cp437_to_utf8(byte, piece + used);
    } else {
      const std::string_view plain = cp437_to_plain(byte);
      plain.copy(piece + used, plain.size());
      used += plain.size();
    }
  }
  write_all(STDOUT_FILENO, std::string_view(piece, used));
}

bool PosixConsole::stderr_is_console() {
  return ::isatty(STDERR_FILENO) == 1;
}

void PosixConsole::write_to_stderr(std::string_view utf8) {
  // A file or pipe gets the UTF-8 text; so does a code page 437 terminal,
  // which shows the plain letters of it.
  if (stderr_characters_ == TerminalCharacters::plain) {
    // In pieces, without allocating: the line may tell of memory run out.
    char piece[256];
    while (!utf8.empty()) {
      const std::size_t size = utf8_to_plain_into(utf8, piece);
      if (size == 0) break;
      write_all(STDERR_FILENO, std::string_view(piece, size));
    }
  } else {
    write_all(STDERR_FILENO, utf8);
  }
}

bool PosixConsole::stderr_ready_for_drawing() {
  if (::tcgetpgrp(STDERR_FILENO) != ::getpgrp()) return false;
  pollfd writable{STDERR_FILENO, POLLOUT, 0};
  return ::poll(&writable, 1, 0) == 1 && (writable.revents & POLLOUT) != 0;
}

int PosixConsole::stderr_columns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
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

#include "run/operator_console.h"

namespace chprg {

// Clears from the cursor to the end of the line: VT100, and every terminal
// and console of today.
constexpr std::string_view erase_to_end = "\x1b[K";

void OperatorConsole::settle(bool verbose, Language language) {
  language_ = language;
  stderr_terminal_ = console_.stderr_is_console();
  shows_lines_ = stderr_terminal_ || verbose;
}

void OperatorConsole::line(std::string_view utf8) {
  if (shows_lines_) line_regardless(utf8);
}

void OperatorConsole::line_regardless(std::string_view utf8) {
  erase();
  text_.clear();
  text_.append(program_name_).append(": ").append(utf8).append('\n');
  console_.write_to_stderr(text_.view());
}

bool OperatorConsole::draw(std::string_view utf8) {
  if (!stderr_terminal_ || !console_.stderr_ready_for_drawing()) return false;
  text_.clear();
  text_.append('\r').append(program_name_).append(": ").append(utf8).append(erase_to_end);
  console_.write_to_stderr(text_.view());
  drawn_ = true;
  return true;
}

void OperatorConsole::erase() {
  if (!drawn_) return;
  drawn_ = false;
  text_.clear();
  text_.append('\r').append(erase_to_end);
  console_.write_to_stderr(text_.view());
}

void OperatorConsole::write(std::string_view cp437) {
  erase();
  console_.write(cp437);
}

void OperatorConsole::wait_for_key(int settle_ms) {
  erase();
  console_.wait_for_key(settle_ms);
}

void OperatorConsole::write_to_stderr(std::string_view utf8) {
  erase();
  console_.write_to_stderr(utf8);
}

}  // namespace chprg

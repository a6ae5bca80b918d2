#include "run/operator_console.h"

#include <cstdint>

namespace chprg {

// Clears from the cursor to the end of the line: VT100, and every terminal
// and console of today.
constexpr std::string_view erase_to_end = "\x1b[K";

namespace {

// Every character of the operator's texts takes one column: count the bytes
// that begin one.
std::size_t columns_of(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// The bytes of the first `columns` characters.
std::size_t bytes_within(std::string_view utf8, std::size_t columns) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < utf8.size(); ++at) {
    if ((static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80 && seen++ == columns) break;
  }
  return at;
}

}  // namespace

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

bool OperatorConsole::draw(std::string_view utf8, std::string_view shorter) {
  if (!stderr_terminal_ || !console_.stderr_ready_for_drawing()) return false;
  // The last column stays free: a terminal that has written there wraps
  // with the next character, and the line would flood the screen.
  const int columns = console_.stderr_columns();
  const std::size_t room = columns > 0 ? static_cast<std::size_t>(columns - 1) : SIZE_MAX;
  const std::size_t name_cells = columns_of(program_name_) + 2;
  text_.clear();
  text_.append('\r');
  if (name_cells + columns_of(utf8) <= room) {
    text_.append(program_name_).append(": ").append(utf8);
  } else if (columns_of(utf8) <= room || shorter.empty()) {
    text_.append(utf8.substr(0, bytes_within(utf8, room)));
  } else {
    text_.append(shorter.substr(0, bytes_within(shorter, room)));
  }
  text_.append(erase_to_end);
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

// The console as the operator sees it: the programs' own output unchanged on
// standard output, and on standard error the lines that say what happens and
// why, and the progress line.
#pragma once

#include <string_view>

#include "platform/console.h"
#include "platform/system_services.h"
#include "run/fixed_text.h"

namespace chprg {

class OperatorConsole : public Console {
 public:
  OperatorConsole(Console& console, std::string_view program_name)
      : console_(console), program_name_(program_name) {}

  /// Settles, once at start-up, whether the operator's lines are shown: when
  /// standard error is a terminal, or when `verbose` asks for them anyway.
  /// `language`: the operator's lines are in it.
  void settle(bool verbose, Language language);
  bool shows_lines() const { return shows_lines_; }
  Language language() const { return language_; }
  /// The progress line is only ever drawn on a terminal.
  bool may_draw() const { return stderr_terminal_; }

  /// "chprg1: TEXT" and a line end on standard error, when lines are shown.
  void line(std::string_view utf8);
  /// The same whether or not lines are shown: for what the operator asked
  /// for by a variable and did not get.
  void line_regardless(std::string_view utf8);

  /// Draws the progress line in place of the last one, within the
  /// terminal's width so that it never wraps: with the program's name when
  /// that fits, else `utf8` alone, else `shorter`, else as much of `shorter`
  /// as fits. False when the terminal could not take it now.
  bool draw(std::string_view utf8, std::string_view shorter = {});
  /// Takes the progress line off the screen, if it is there.
  void erase();

  // Console: standard output takes the progress line off first, so that the
  // screen ends exactly as the messages leave it.
  void write(std::string_view cp437) override;
  bool stdout_is_console() override { return console_.stdout_is_console(); }
  bool stdin_is_console() override { return console_.stdin_is_console(); }
  bool may_take_keyboard() override { return console_.may_take_keyboard(); }
  void wait_for_key(int settle_ms) override;
  bool stderr_is_console() override { return console_.stderr_is_console(); }
  void write_to_stderr(std::string_view utf8) override;
  bool stderr_ready_for_drawing() override { return console_.stderr_ready_for_drawing(); }
  int stderr_columns() override { return console_.stderr_columns(); }

 private:
  Console& console_;
  std::string_view program_name_;
  bool stderr_terminal_ = false;
  bool shows_lines_ = false;
  bool drawn_ = false;
  Language language_ = Language::english;
  FixedText<1024> text_;
};

}  // namespace chprg

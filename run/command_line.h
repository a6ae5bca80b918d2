// The command line: two optional words, the channel file and the port, or a
// help switch.
#pragma once

#include <string>
#include <string_view>

#include "channels/word_splitter.h"
#include "platform/console.h"
#include "platform/system_services.h"
#include "run/run_settings.h"

namespace chprg {

/// The command-line tail as the old system handed it over: the arguments
/// joined with single blanks.
std::string command_line_tail(int argc, const char* const* argv);

/// The tail with its leading blanks dropped, cut at the first CR or NUL, and
/// a-z turned into A-Z.
std::string prepare_command_line(std::string_view tail);

/// Settles `settings` from the words; a help switch as word 1 prints the
/// usage text and sets help_shown.
void examine_command_line(const WordList& words, RunSettings& settings, Console& console);

/// The five lines of the usage text, each followed by CR LF.
void print_usage(Console& console);

/// The switches of today's command-line convention, which the old command
/// line never had: "--help" and "--version" as the first word, exactly.
enum class ConventionSwitch { none, help, version };

/// The switch that the command-line tail (as typed, before it is prepared)
/// begins with.
ConventionSwitch convention_switch(std::string_view tail);

/// "--help": the usage text, then English lines on the port variables (with
/// the host's default ports), the variables that ask for more, the tools and
/// the manual page (the emulator and the manual page where the host has them).
void print_long_help(Console& console, std::string_view program_name, const HostHelp& host = {});

/// "--version": the program's name and version on one line.
void print_version(Console& console, std::string_view program_name);

}  // namespace chprg

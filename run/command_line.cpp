#include "run/command_line.h"

#include "run/program_identity.h"

#ifndef CHPRG_VERSION
#define CHPRG_VERSION "unknown"
#endif

namespace chprg {
namespace {

// Code page 437: 0xA0 is "á", 0x93 "ô", 0x82 "é".
constexpr std::string_view usage_lines[] = {
    "Haszn\xA0lat:         4261_PRG [Bemen\x93 file] [Soros port sz\xA0ma]",
    "P\x82lda:             4261_PRG DEF.TXT 2 ",
    "A default filen\x82v: QDT4261.FRQ",
    "A default port:    1 (COM1)",
    "",
};

// The English lines that follow the usage text after "--help", in two
// parts around the host's default ports.
constexpr std::string_view long_help_head[] = {
    "Loads the channel memory of the radio from FILE (default QDT4261.FRQ) over",
    "serial port 1 or 2 (COM1 or COM2), and writes the image sent to YAESU.LOG.",
    "",
    "Environment:",
    "  CHPRG_COM1, CHPRG_COM2  the device or rfc2217://HOST:PORT URL for COM1 and",
};
constexpr std::string_view long_help_tail[] = {
    "  CHPRG_VERBOSE=1         hints and the summary on standard error even when it",
    "                          is not a terminal",
    "  CHPRG_TRACE=FILE        write a trace of the serial link to FILE",
    "  CHPRG_RESULT=FILE       write the outcome of the run as one JSON line to FILE",
    "",
    "Tools:",
    "  chprg-check FILE        what the programs make of a channel file, without a port",
    "  chprg-ports             the serial ports; chprg-ports --watch PORT shows CTS",
};

bool names_com2(std::string_view word) {
  return word == "2" || word == "COM2";
}

bool is_help_switch(std::string_view word) {
  return word == "/H" || word == "-H" || word == "/?" || word == "-?";
}

void choose_com2(RunSettings& settings) {
  settings.port_name = "COM2";
  settings.status_port = com2_status_port;
}

}  // namespace

std::string command_line_tail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::string prepare_command_line(std::string_view tail) {
  const std::size_t start = tail.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  tail.remove_prefix(start);
  tail = tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));
  std::string line(tail);
  for (char& c : line) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return line;
}

void examine_command_line(const WordList& words, RunSettings& settings, Console& console) {
  if (words.count >= 1) {
    const std::string& first = words.word(1);  // already upper case
    if (names_com2(first)) {
      choose_com2(settings);
    } else if (first == "1" || first == "COM1") {
      // the default port
    } else if (is_help_switch(first)) {
      print_usage(console);
      settings.help_shown = true;
    } else {
      settings.channel_file = first;
    }
  }
  if (words.count >= 2 && names_com2(words.word(2))) {
    choose_com2(settings);
  }
}

void print_usage(Console& console) {
  for (const std::string_view line : usage_lines) print_line(console, line);
}

std::string_view program_version() {
  return CHPRG_VERSION;
}

ConventionSwitch convention_switch(std::string_view tail) {
  const std::size_t start = tail.find_first_not_of(' ');
  if (start == std::string_view::npos) return ConventionSwitch::none;
  const std::string_view first = tail.substr(start, tail.find(' ', start) - start);
  if (first == "--help") return ConventionSwitch::help;
  if (first == "--version") return ConventionSwitch::version;
  return ConventionSwitch::none;
}

void print_long_help(Console& console, std::string_view program_name, const HostHelp& host) {
  print_usage(console);
  for (const std::string_view line : long_help_head) print_line(console, line);
  console.write("                          COM2 (default ");
  console.write(host.default_ports);
  print_line(console, ")");
  for (const std::string_view line : long_help_tail) print_line(console, line);
  if (host.emulator) {
    print_line(console, "  chprg-radio             a radio emulator on a network serial port");
  }
  print_line(console, "");
  if (host.manual_pages) {
    console.write("The manual page: man ");
    print_line(console, program_name);
  }
}

void print_version(Console& console, std::string_view program_name) {
  console.write(program_name);
  console.write(" ");
  print_line(console, program_version());
}

}  // namespace chprg

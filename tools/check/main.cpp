// chprg-check: what chprg1, chprg2 and chprg3 would make of a channel file.
//
//   chprg-check [--quiet] [--] [FILE...]
//
// Reads each FILE with the programs' own reader and frequency coder, without
// opening a port or writing "YAESU.LOG", and tells for each field what it
// became, warns where the file probably does not say what was meant, and
// shows the channel table the radio would receive. FILE is named as on the
// programs' command line (QDT4261.FRQ when none is given); "-" and "KYBD:"
// read standard input. Exit status: 0 every file would program cleanly, 1
// some gave warnings, 2 the programs would stop with a run-time error, a
// file cannot be checked, or the arguments are wrong.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "tools/check/channel_file_check.h"
#include "tools/check/check_report.h"
#include "tools/check/json_report.h"

#ifndef CHPRG_VERSION
#define CHPRG_VERSION "unknown"
#endif

namespace chprg {
namespace {

constexpr int usage_error_status = 2;

const char usage[] =
    "usage: chprg-check [--quiet] [--] [FILE...]\n"
    "Shows what chprg1, chprg2 and chprg3 would make of each channel FILE, without\n"
    "opening a port: what every field becomes, warnings where the file probably does\n"
    "not say what was meant, and the channel table the radio would receive.\n"
    "FILE is named as on the programs' command line (default QDT4261.FRQ);\n"
    "- or KYBD: reads standard input.\n"
    "  -q, --quiet    print only warnings and errors\n"
    "  -h, --help     show this text\n"
    "      --version  show the version\n"
    "Exit status: 0 every file would program cleanly, 1 there were warnings,\n"
    "2 the programs would stop with a run-time error, a file cannot be checked,\n"
    "or the arguments are wrong.\n";

struct Arguments {
  bool quiet = false;
  bool json = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> files;
};

// Nothing, with the complaint on standard error, for arguments that are wrong.
std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments a;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_ended || arg == "-" || arg.empty() || arg.front() != '-') {
      a.files.emplace_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-q" || arg == "--quiet") {
      a.quiet = true;
    } else if (arg == "--json") {
      a.json = true;
    } else if (arg == "-h" || arg == "--help") {
      a.help = true;
    } else if (arg == "--version") {
      a.version = true;
    } else {
      std::fprintf(stderr, "chprg-check: unknown option '%s'\n", argv[i]);
      return std::nullopt;
    }
  }
  if (a.files.empty()) a.files.emplace_back(default_channel_file);
  return a;
}

int check_files(const Arguments& args) {
  PosixFileSystem files;
  TextReport text(stdout, args.quiet);
  JsonReport json(stdout);
  CheckReport& report = args.json ? static_cast<CheckReport&>(json) : text;
  int status = 0;
  for (const std::string& name : args.files) {
    report.begin_file(name);
    const FileCheck check = check_channel_file(name == "-" ? "KYBD:" : name, files, report);
    report.end_file(check);
    status = std::max(status, exit_status_of(check));
  }
  return status;
}

}  // namespace
}  // namespace chprg

int main(int argc, char** argv) {
  const auto args = chprg::parse_arguments(argc, argv);
  if (!args) {
    std::fputs("Try 'chprg-check --help' for more information.\n", stderr);
    return chprg::usage_error_status;
  }
  if (args->help) {
    std::fputs(chprg::usage, stdout);
    return 0;
  }
  if (args->version) {
    std::puts("chprg-check " CHPRG_VERSION);
    return 0;
  }
  // A report of a large file is long: write it in large pieces.
  static char buffer[64 * 1024];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  return chprg::check_files(*args);
}

// chprg-check: what chprg1, chprg2 and chprg3 would make of a channel file.
//
//   chprg-check [--quiet | --json] [--] [FILE...]
//   chprg-check --from-csv LIST.csv [--swap]
//   chprg-check --decode IMAGE [--channel-file]
//
// Reads each FILE with the programs' own reader and frequency coder, without
// opening a port or writing "YAESU.LOG", and tells for each field what it
// became, warns where the file probably does not say what was meant, and
// shows the channel table the radio would receive. FILE is named as on the
// programs' command line (QDT4261.FRQ when none is given); "-" and "KYBD:"
// read standard input. Exit status: 0 every file would program cleanly, 1
// some gave warnings, 2 the programs would stop with a run-time error, a
// file cannot be checked, or the arguments are wrong. --from-csv writes a
// channel file made from a CSV channel list, --decode shows (or writes as a
// channel file) the channels of a memory image.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tools/check/channel_file_check.h"
#include "tools/check/check_report.h"
#include "tools/check/csv_import.h"
#include "tools/check/image_report.h"
#include "tools/check/json_report.h"
#include "tools/check/report_line_ends.h"

#ifndef CHPRG_VERSION
#define CHPRG_VERSION "unknown"
#endif

namespace chprg {
namespace {

constexpr int usage_error_status = 2;

const char usage[] =
    "usage: chprg-check [--quiet | --json] [--] [FILE...]\n"
    "       chprg-check --from-csv LIST.csv [--swap]\n"
    "       chprg-check --decode IMAGE [--channel-file]\n"
    "Shows what chprg1, chprg2 and chprg3 would make of each channel FILE, without\n"
    "opening a port: what every field becomes, warnings where the file probably does\n"
    "not say what was meant, and the channel table the radio would receive.\n"
    "FILE is named as on the programs' command line (default QDT4261.FRQ);\n"
    "- or KYBD: reads standard input.\n"
    "  -q, --quiet          print only warnings and errors\n"
    "      --json           the same as JSON, one document a file on one line\n"
    "      --from-csv LIST  write a channel file made from a CSV channel list\n"
    "                       (a radio-programming tool's export, or two columns of\n"
    "                       frequencies); warnings go to standard error\n"
    "      --swap           with --from-csv: exchange first and second frequency\n"
    "      --decode IMAGE   show the channels of a memory image (YAESU.LOG)\n"
    "      --channel-file   with --decode: write it as a channel file instead\n"
    "  -h, --help           show this text\n"
    "      --version        show the version\n"
    "Exit status: 0 every file would program cleanly, 1 there were warnings,\n"
    "2 the programs would stop with a run-time error, a file cannot be checked,\n"
    "or the arguments are wrong. --decode: 0 an image the programs could have\n"
    "written, 1 it differs from one, 2 it cannot be read.\n";

struct Arguments {
  bool quiet = false;
  bool json = false;
  bool help = false;
  bool version = false;
  std::optional<std::string> csv;
  bool swap = false;
  std::optional<std::string> image;
  bool channel_file = false;
  std::vector<std::string> files;
};

bool complain(const char* text, std::string_view about = {}) {
  std::fprintf(stderr, "chprg-check: %s%.*s\n", text, static_cast<int>(about.size()), about.data());
  return false;
}

// Nothing, with the complaint on standard error, for arguments that are wrong.
std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments a;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&](std::optional<std::string>& into) {
      if (i + 1 >= argc) return complain("a value is missing after ", arg);
      into = argv[++i];
      return true;
    };
    if (options_ended || arg == "-" || arg.empty() || arg.front() != '-') {
      a.files.emplace_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-q" || arg == "--quiet") {
      a.quiet = true;
    } else if (arg == "--json") {
      a.json = true;
    } else if (arg == "--from-csv") {
      if (!value(a.csv)) return std::nullopt;
    } else if (arg == "--swap") {
      a.swap = true;
    } else if (arg == "--decode") {
      if (!value(a.image)) return std::nullopt;
    } else if (arg == "--channel-file") {
      a.channel_file = true;
    } else if (arg == "-h" || arg == "--help") {
      a.help = true;
    } else if (arg == "--version") {
      a.version = true;
    } else {
      complain("unknown option ", arg);
      return std::nullopt;
    }
  }
  const bool checking = a.quiet || a.json || !a.files.empty();
  if ((a.csv && (a.image || checking)) || (a.image && checking)) {
    complain("--from-csv, --decode and checking files are separate tasks");
    return std::nullopt;
  }
  if (a.swap && !a.csv) return complain("--swap goes with --from-csv"), std::nullopt;
  if (a.channel_file && !a.image) {
    return complain("--channel-file goes with --decode"), std::nullopt;
  }
  if (a.files.empty()) a.files.emplace_back(default_channel_file);
  return a;
}

int check_files(const Arguments& args) {
  FileSystem& files = host_platform().files;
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

// The bytes of a host file, or of standard input for "-".
std::optional<std::string> read_whole(const std::string& path) {
  if (path == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The warnings and errors of the check of a written channel file, told by
// the line of the list each came from.
class ListFindings : public CheckSink {
 public:
  ListFindings(const std::string& list, const CsvImport& import) : list_(list), import_(import) {}
  void field(const FieldNote&) override {}
  void finding(const Finding& finding) override {
    if (finding.severity == Severity::note) return;
    const std::uint64_t line = finding.line == 0 || finding.line > import_.source_lines.size()
                                   ? 0
                                   : import_.source_lines[finding.line - 1];
    std::fprintf(stderr, "%s%s: %s: %s\n", list_.c_str(),
                 line == 0 ? "" : (":" + std::to_string(line)).c_str(),
                 finding.severity == Severity::warning ? "warning" : "error", finding.text.c_str());
  }

 private:
  const std::string& list_;
  const CsvImport& import_;
};

int import_list(const Arguments& args) {
  const std::string& list = *args.csv;
  const std::optional<std::string> bytes = read_whole(list);
  if (!bytes) {
    std::fprintf(stderr, "chprg-check: cannot read %s: %s\n", list.c_str(), std::strerror(errno));
    return 2;
  }
  CsvImportOptions options;
  options.swap = args.swap;
  options.source_name = list == "-" ? "standard input" : list.substr(list.rfind('/') + 1);
  const CsvImport import = import_csv(*bytes, options);
  for (const ImportWarning& w : import.warnings) {
    std::fprintf(stderr, "%s%s: %s: %s\n", list.c_str(),
                 w.line == 0 ? "" : (":" + std::to_string(w.line)).c_str(),
                 import.failed ? "error" : "warning", w.text.c_str());
  }
  if (import.failed) return 2;
  // What the programs make of it is told before it is written.
  ListFindings findings(list, import);
  const FileCheck check = check_channel_text(import.channel_file, findings);
  if (check.outcome != CheckOutcome::programmed) return 2;
  std::fwrite(import.channel_file.data(), 1, import.channel_file.size(), stdout);
  return import.warnings.empty() && check.warnings == 0 ? 0 : 1;
}

int decode(const Arguments& args) {
  const std::optional<std::string> bytes = read_whole(*args.image);
  if (!bytes) {
    std::fprintf(stderr, "chprg-check: cannot read %s: %s\n", args.image->c_str(),
                 std::strerror(errno));
    return 2;
  }
  return args.channel_file ? write_image_channel_file(*args.image, *bytes, stdout, stderr)
                           : report_image(*args.image, *bytes, stdout);
}

}  // namespace
}  // namespace chprg

int main(int argc, char** argv) {
  chprg::use_host_line_ends(stderr);
  const auto args = chprg::parse_arguments(argc, argv);
  if (!args) {
    std::fputs("Try 'chprg-check --help' for more information.\n", stderr);
    return chprg::usage_error_status;
  }
  // A channel file goes out as its bytes; reports and texts as the host's
  // lines.
  if (!args->csv && !(args->image && args->channel_file)) chprg::use_host_line_ends(stdout);
  if (args->help) {
    std::fputs(chprg::usage, stdout);
    return 0;
  }
  if (args->version) {
    std::puts("chprg-check " CHPRG_VERSION);
    return 0;
  }
  if (args->csv) return chprg::import_list(*args);
  if (args->image) return chprg::decode(*args);
  // A report of a large file is long: write it in large pieces.
  static char buffer[64 * 1024];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  return chprg::check_files(*args);
}

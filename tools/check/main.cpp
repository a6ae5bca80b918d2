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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tools/argument_reader.h"
#include "tools/check/channel_file_check.h"
#include "tools/check/check_report.h"
#include "tools/check/csv_import.h"
#include "tools/check/image_report.h"
#include "tools/check/input_file.h"
#include "tools/check/json_report.h"
#include "tools/check/spool.h"
#include "tools/host_line_ends.h"
#include "tools/standard_output.h"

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
  ArgumentReader arguments(argc, argv);
  while (arguments.more()) {
    const std::string_view arg = arguments.next();
    const auto value = [&](std::optional<std::string>& into) {
      const std::optional<std::string_view> given = arguments.value();
      if (!given) return complain("a value is missing after ", arg);
      into = std::string(*given);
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

// The bytes of a list, a piece at a time; a failure of the host ends them
// and is told by the file.
class InputListSource : public CsvSource {
 public:
  explicit InputListSource(InputFile& file) : file_(file) {}
  std::size_t read(std::span<char> into) override {
    const std::optional<std::size_t> got = file_.read(into);
    if (!got) failed_ = true;
    return got.value_or(0);
  }
  bool failed() const { return failed_; }

 private:
  InputFile& file_;
  bool failed_ = false;
};

void print_located(const std::string& list, std::uint64_t line, const char* severity,
                   std::string_view text) {
  std::string located =
      list + (line == 0 ? "" : ":" + std::to_string(line)) + ": " + severity + ": ";
  located.append(text).append("\n");
  std::fwrite(located.data(), 1, located.size(), stderr);
}

// The channel file of an import, kept aside until the check has read it,
// with the line of the list each of its lines came from. Warnings are told
// as they come.
class SpooledImport : public CsvImportSink {
 public:
  explicit SpooledImport(const std::string& list) : list_(list) {}

  void channel_file_line(std::string_view line, std::uint64_t source_line) override {
    char entry[sizeof source_line];
    std::memcpy(entry, &source_line, sizeof entry);
    kept_ = kept_ && file_.write(line) && file_.write("\r\n") &&
            source_lines_.write({entry, sizeof entry});
  }
  void warning(const ImportWarning& w) override {
    print_located(list_, w.line, w.ends_import ? "error" : "warning", w.text);
  }

  /// False when the spool could not take every line.
  bool kept() const { return kept_; }
  Spool& file() { return file_; }
  /// The line of the list that line `line` of the channel file came from.
  std::uint64_t source_line(std::uint64_t line) {
    std::uint64_t source = 0;
    char entry[sizeof source];
    if (line == 0 || source_lines_.read_at((line - 1) * sizeof entry, entry) != sizeof entry) {
      return 0;
    }
    std::memcpy(&source, entry, sizeof source);
    return source;
  }

 private:
  const std::string& list_;
  Spool file_;
  Spool source_lines_{std::size_t{1} << 20};
  bool kept_ = true;
};

// The warnings and errors of the check of a written channel file, told by
// the line of the list each came from.
class ListFindings : public CheckSink {
 public:
  ListFindings(const std::string& list, SpooledImport& import) : list_(list), import_(import) {}
  void field(const FieldNote&) override {}
  void finding(const Finding& finding) override {
    if (finding.severity == Severity::note) return;
    print_located(list_, import_.source_line(finding.line),
                  finding.severity == Severity::warning ? "warning" : "error", finding.text);
  }

 private:
  const std::string& list_;
  SpooledImport& import_;
};

void cannot_read(const std::string& name, const std::string& why) {
  const std::string shown = name == "-" ? "standard input" : name;
  std::fprintf(stderr, "chprg-check: cannot read %s: %s\n", shown.c_str(), why.c_str());
}

int import_list(const Arguments& args) {
  // A list may give a warning for each of millions of rows: standard error
  // in large pieces, as a report on standard output is.
  static char buffer[64 * 1024];
  std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
  const std::string& list = *args.csv;
  const OpenedInput input = open_input_file(list);
  if (!input.file) {
    cannot_read(list, input.error);
    return 2;
  }
  CsvImportOptions options;
  options.swap = args.swap;
  options.source_name = list == "-" ? "standard input" : list.substr(list.rfind('/') + 1);
  InputListSource source(*input.file);
  SpooledImport import(list);
  const CsvImportSummary summary = import_csv(source, options, import);
  if (source.failed()) {
    cannot_read(list, input.file->error());
    return 2;
  }
  if (summary.failed) return 2;
  if (!import.kept()) {
    std::fprintf(stderr, "chprg-check: the channel file of %s cannot be held: %s\n", list.c_str(),
                 std::strerror(errno));
    return 2;
  }
  // What the programs make of it is told before it is written.
  ListFindings findings(list, import);
  std::uint64_t offset = 0;
  const FileCheck check = check_channel_bytes(
      [&](std::span<std::uint8_t> into) {
        const std::size_t got =
            import.file().read_at(offset, {reinterpret_cast<char*>(into.data()), into.size()});
        offset += got;
        return got;
      },
      findings);
  if (check.outcome != CheckOutcome::programmed) return 2;
  import.file().copy_to(stdout);  // a failure shows in the check of standard output
  return summary.warnings == 0 && check.warnings == 0 ? 0 : 1;
}

int decode(const Arguments& args) {
  const OpenedInput input = open_input_file(*args.image);
  if (!input.file) {
    cannot_read(*args.image, input.error);
    return 2;
  }
  // One byte more than is ever decoded tells a longer file.
  std::string bytes(longest_image_input + 1, '\0');
  std::size_t held = 0;
  while (held < bytes.size()) {
    const std::optional<std::size_t> got = input.file->read(std::span(bytes).subspan(held));
    if (!got) {
      cannot_read(*args.image, input.file->error());
      return 2;
    }
    if (*got == 0) break;
    held += *got;
  }
  bytes.resize(held);
  const ImageInput image{bytes, input.file->length()};
  return args.channel_file ? write_image_channel_file(*args.image, image, stdout, stderr)
                           : report_image(*args.image, image, stdout);
}

}  // namespace
}  // namespace chprg

int main(int argc, char** argv) {
  chprg::end_lines_as_host_text(stderr);
  chprg::report_closed_pipes_as_write_errors();
  const auto args = chprg::parse_arguments(argc, argv);
  if (!args) {
    std::fputs("Try 'chprg-check --help' for more information.\n", stderr);
    return chprg::usage_error_status;
  }
  // A channel file goes out as its bytes; reports and texts as the host's
  // lines.
  if (!args->csv && !(args->image && args->channel_file)) chprg::end_lines_as_host_text(stdout);
  if (args->help) {
    std::fputs(chprg::usage, stdout);
    return chprg::with_output_checked("chprg-check", 0);
  }
  if (args->version) {
    std::puts("chprg-check " CHPRG_VERSION);
    return chprg::with_output_checked("chprg-check", 0);
  }
  if (args->csv) return chprg::with_output_checked("chprg-check", chprg::import_list(*args));
  if (args->image) return chprg::with_output_checked("chprg-check", chprg::decode(*args));
  // A report of a large file is long: write it in large pieces.
  static char buffer[64 * 1024];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  return chprg::with_output_checked("chprg-check", chprg::check_files(*args));
}

// The CSV reader and import on any bytes: the same records and the same
// import whatever the sizes of the reads, warnings that a terminal shows
// as they are (every byte of the list escaped), and a channel file that
// the programs' reader takes without a run-time error, one channel for
// each channel line, every frequency inside the band.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/memory_stream.h"
#include "tools/check/channel_file_check.h"
#include "tools/check/csv_import.h"
#include "tools/check/csv_reader.h"

namespace {

using namespace chprg;

// Gives the list in reads of the sizes that `sizes` names, in turn.
class ChoppedSource : public CsvSource {
 public:
  ChoppedSource(std::string_view text, std::string_view sizes) : text_(text), sizes_(sizes) {}
  std::size_t read(std::span<char> into) override {
    std::size_t most =
        sizes_.empty() ? 1 : static_cast<unsigned char>(sizes_[turn_++ % sizes_.size()]) + 1;
    most = std::min({most, into.size(), text_.size()});
    std::memcpy(into.data(), text_.data(), most);
    text_.remove_prefix(most);
    return most;
  }

 private:
  std::string_view text_;
  std::string_view sizes_;
  std::size_t turn_ = 0;
};

class Collected : public CsvImportSink {
 public:
  void channel_file_line(std::string_view line, std::uint64_t source_line) override {
    file += std::string(line) + "\r\n";
    lines += std::to_string(source_line) + " ";
  }
  void warning(const ImportWarning& warning) override {
    warnings += std::to_string(warning.line) + " " + warning.text + "\n";
  }
  std::string file;
  std::string lines;
  std::string warnings;
};

// Counts what the check of the channel file finds.
class Findings : public CheckSink {
 public:
  void field(const FieldNote& note) override {
    if (note.fate != FieldFate::channel) return;
    if (note.first.reading.replaced != ReplacementReason::none ||
        note.second.reading.replaced != ReplacementReason::none) {
      std::abort();  // a frequency outside the band reached the channel file
    }
  }
  void finding(const Finding& finding) override {
    if (finding.severity == Severity::error) std::abort();
    if (!fuzzing::terminal_safe(finding.text)) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses the options and the sizes of the reads.
  if (size == 0) return 0;
  const bool swap = (data[0] & 1) != 0;
  const std::size_t size_bytes = std::min<std::size_t>(data[0] >> 1, size - 1);
  const std::string_view sizes(reinterpret_cast<const char*>(data) + 1, size_bytes);
  const std::string_view csv(reinterpret_cast<const char*>(data) + 1 + size_bytes,
                             size - 1 - size_bytes);
  CsvImportOptions options;
  options.swap = swap;
  options.source_name = "fuzz.csv";

  const CsvImport whole = import_csv(csv, options);
  ChoppedSource chopped(csv, sizes);
  Collected pieces;
  const CsvImportSummary summary = import_csv(chopped, options, pieces);
  if (summary.failed != whole.failed || summary.channels != whole.channels ||
      summary.warnings != whole.warnings.size()) {
    std::abort();
  }
  if (!whole.failed && pieces.file != whole.channel_file) std::abort();

  for (const ImportWarning& warning : whole.warnings) {
    if (!fuzzing::terminal_safe(warning.text)) std::abort();
  }
  if (whole.failed) {
    if (!whole.channel_file.empty() || whole.warnings.empty() ||
        !whole.warnings.back().ends_import) {
      std::abort();
    }
    return 0;
  }
  // Every line ends in CR LF, and each has the line of the list it came from.
  std::size_t line_count = 0;
  for (std::size_t at = 0; at < whole.channel_file.size(); ++line_count) {
    const std::size_t end = whole.channel_file.find("\r\n", at);
    if (end == std::string::npos) std::abort();
    at = end + 2;
  }
  if (line_count != whole.source_lines.size()) std::abort();

  Findings findings;
  const FileCheck check = check_channel_text(whole.channel_file, findings);
  if (check.outcome != CheckOutcome::programmed) std::abort();
  if (static_cast<std::uint64_t>(check.channels_stored) !=
      std::min<std::uint64_t>(whole.channels, channel_count)) {
    std::abort();
  }
  return 0;
}

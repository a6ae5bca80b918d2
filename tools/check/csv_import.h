// A channel file made from a CSV channel list.
//
// Two kinds of list are read: the CSV export of the general radio-
// programming tools (a header row that names the columns Frequency, Duplex
// and Offset among others, frequencies in MHz), and a plain list of two
// columns, first and second frequency, in any notation the programs read or
// in MHz with any number of decimals (a first row without a number is a
// header). Each row becomes one channel line, in row order; a name becomes
// a comment line in front of it. Lists that spreadsheets write with
// semicolons and decimal commas ("434,500;434,500") are read as well.
//
// A row whose frequency, or frequency plus or minus its offset, lies
// outside the band the programs' frequency code accepts is left out with a
// warning: the programs would replace it by 435.000 MHz. Numbers are read
// exactly, in whole hertz; one too large for that is outside the band.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/check/csv_reader.h"

namespace chprg {

struct CsvImportOptions {
  /// Exchange the first and the second frequency of every channel.
  bool swap = false;
  /// Names the list in the channel file's first comment line.
  std::string source_name;
};

struct ImportWarning {
  std::uint64_t line = 0;  // of the CSV; 0 for the list as a whole
  std::string text;        // UTF-8, every byte of the list in it escaped
  /// The list cannot be read further (the last warning of an import).
  bool ends_import = false;
};

/// Where an import goes, as it goes: a list of any length is read a row at
/// a time.
class CsvImportSink {
 public:
  virtual ~CsvImportSink() = default;
  /// The next line of the channel file (code page 437, without its CR LF)
  /// and the line of the list it came from, 0 for lines of its own.
  virtual void channel_file_line(std::string_view line, std::uint64_t source_line) = 0;
  virtual void warning(const ImportWarning& warning) = 0;
};

struct CsvImportSummary {
  std::uint64_t channels = 0;
  std::uint64_t warnings = 0;
  /// The list cannot be read (an unclosed quote, a field too long): the
  /// last warning says why, and nothing is to be written.
  bool failed = false;
};

CsvImportSummary import_csv(CsvSource& source, const CsvImportOptions& options,
                            CsvImportSink& sink);

/// A whole import held in memory, for short lists.
struct CsvImport {
  /// The channel file, CR LF line ends, code page 437; empty when the list
  /// cannot be read.
  std::string channel_file;
  std::uint64_t channels = 0;
  std::vector<ImportWarning> warnings;
  bool failed = false;
  /// For each line of `channel_file`, counted from 1, the CSV line it came
  /// from (0 for lines of its own).
  std::vector<std::uint64_t> source_lines;
};

CsvImport import_csv(std::string_view csv, const CsvImportOptions& options);

/// `hertz` as the channel file writes it, in a notation the programs read
/// exactly: MHz with three decimals for a whole kHz ("438.650"), kHz
/// otherwise ("439987.5").
std::string channel_file_frequency(std::int64_t hertz);

/// A comment line of a channel file (without its line end) that shows
/// `utf8` in code page 437. A comma would end the comment and begin a
/// field, so a text with one is written as a quoted field.
std::string channel_file_comment(std::string_view utf8);

}  // namespace chprg

// CSV lists as RFC 4180 reads them, and the frequency notation of the
// channel files made from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/check/csv_import.h"
#include "tools/check/csv_reader.h"

namespace chprg {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct Table {
  Rows rows;
  std::vector<std::uint64_t> lines;
  CsvProblem problem = CsvProblem::none;
  std::uint64_t problem_line = 0;
  char separator = ',';
};

Table read_all(std::string_view text) {
  CsvText source(text);
  CsvReader reader(source);
  Table table;
  CsvRecord record;
  while (reader.next(record)) {
    table.rows.push_back(record.fields);
    table.lines.push_back(record.line);
  }
  table.problem = reader.problem();
  table.problem_line = reader.problem_line();
  table.separator = reader.separator();
  return table;
}

// Gives its text a byte at a time, as a pipe may.
class TrickleSource : public CsvSource {
 public:
  explicit TrickleSource(std::string_view text) : text_(text) {}
  std::size_t read(std::span<char> into) override {
    if (text_.empty() || into.empty()) return 0;
    into[0] = text_.front();
    text_.remove_prefix(1);
    return 1;
  }

 private:
  std::string_view text_;
};

TEST(CsvReader, SplitsRecordsAndFieldsAsRfc4180Says) {
  const struct {
    const char* what;
    std::string text;
    Rows rows;
    std::vector<std::uint64_t> lines;
    char separator = ',';
  } cases[] = {
      {"CR LF records, last one without a line end",
       "a,b\r\nc,d",
       {{"a", "b"}, {"c", "d"}},
       {1, 2}},
      {"LF and lone CR records", "a\nb\rc\n", {{"a"}, {"b"}, {"c"}}, {1, 2, 3}},
      {"quoted comma, doubled quote and empty fields",
       "\"Rpt, North\",\"say \"\"hi\"\"\",,\r\n",
       {{"Rpt, North", "say \"hi\"", "", ""}},
       {1}},
      {"a quoted line end stays in the field and counts as a line",
       "\"one\r\ntwo\",x\r\ny\r\n",
       {{"one\r\ntwo", "x"}, {"y"}},
       {1, 3}},
      {"blanks are kept; empty lines give no record", "\r\n a , b \r\n\r\n", {{" a ", " b "}}, {2}},
      {"a byte order mark is dropped",
       "\xEF\xBB\xBFLocation,Name\r\n",
       {{"Location", "Name"}},
       {1}},
      {"a semicolon on the first line separates; commas are then decimal marks",
       "\xEF\xBB\xBF\r\nrx;tx\r\n434,500;\"435,125\"\r\n",
       {{"rx", "tx"}, {"434,500", "435,125"}},
       {2, 3},
       ';'},
      {"a semicolon inside quotes separates nothing",
       "\"a;b\",c\r\nd;e\r\n",
       {{"a;b", "c"}, {"d;e"}},
       {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Table table = read_all(c.text);
    EXPECT_EQ(table.rows, c.rows);
    EXPECT_EQ(table.lines, c.lines);
    EXPECT_EQ(table.separator, c.separator);
    EXPECT_EQ(table.problem, CsvProblem::none);
    // A source that gives a byte at a time reads the same.
    TrickleSource trickle(c.text);
    CsvReader reader(trickle);
    Rows rows;
    CsvRecord record;
    while (reader.next(record)) rows.push_back(record.fields);
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(CsvReader, RefusesWhatItCannotHoldAndNamesTheLine) {
  const std::string longest(CsvReader::longest_field, '4');
  std::string many_fields;
  for (std::size_t i = 0; i <= CsvReader::most_fields; ++i) many_fields += ",";
  const struct {
    const char* what;
    std::string text;
    CsvProblem problem;
    std::uint64_t line;
    std::size_t rows_before;
  } cases[] = {
      {"a quote never closed", "a,b\r\nc,\"d,e\r\nf\r\n", CsvProblem::unclosed_quote, 2, 1},
      {"a field of 4 KiB + 1", "a\r\nb\r\n" + longest + "5\r\n", CsvProblem::field_too_long, 3, 2},
      {"a quoted field of 4 KiB + 1", "\"" + longest + "\"\"\"\r\n", CsvProblem::field_too_long, 1,
       0},
      {"too many fields", "a\r\n" + many_fields + "\r\n", CsvProblem::too_many_fields, 2, 1},
      {"a field of 4 KiB is read", "a\r\n" + longest + "\r\n", CsvProblem::none, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Table table = read_all(c.text);
    EXPECT_EQ(table.problem, c.problem);
    EXPECT_EQ(table.problem_line, c.line);
    EXPECT_EQ(table.rows.size(), c.rows_before);
  }
}

// The channel lines of an import, without its first comment line.
std::string channel_lines(const CsvImport& import) {
  return import.channel_file.substr(import.channel_file.find("\r\n") + 2);
}

std::string warnings_of(const CsvImport& import) {
  std::string text;
  for (const ImportWarning& w : import.warnings) {
    text += std::to_string(w.line) + ": " + w.text + "\n";
  }
  return text;
}

const char tool_header[] = "Location,Name,Frequency,Duplex,Offset,Mode\r\n";

TEST(CsvImport, RowsOutsideTheBandAreLeftOutWithOneWarningEach) {
  const struct {
    const char* what;
    std::string csv;
    std::string channel_lines;
    std::vector<std::uint64_t> warning_lines;
    std::string warning;
  } cases[] = {
      {"huge numbers do not wrap",
       "Frequency,Duplex,Offset\r\n9000000000000,+,9000000000000\r\n438.650,-,7.6\r\n",
       "438.650 431.050\r\n",
       {2},
       "row 1: the frequency \"9000000000000\" MHz lies outside the band"},
      {"frequency plus offset beyond the band",
       std::string(tool_header) + "1,A,438.650000,+,7.600000,FM\r\n2,B,438.650000,-,7.6,FM\r\n",
       "; B\r\n438.650 431.050\r\n",
       {2},
       "location 1 (A): the second frequency (\"438.650000\" + \"7.600000\" MHz = "
       "446.250 MHz) lies outside the band 430.000-440.000 MHz that the programs accept; the row "
       "is left out"},
      {"a multi-band export keeps only the band's rows",
       std::string(tool_header) + "1,VHF,145.500000,,0.000000,FM\r\n2,UHF,433.500000,,0,FM\r\n"
                                  "3,Neg,-435.125,,0,FM\r\n4,Max,9223372036854.775807,,,FM\r\n",
       "; UHF\r\n433.500 433.500\r\n",
       {2, 4, 5},
       "location 1 (VHF): the frequency \"145.500000\" MHz lies outside"},
      {"the most negative offset",
       "Frequency,Duplex,Offset\r\n435.000,-,-999999999999.999999\r\n",
       "",
       {2},
       "the second frequency"},
      {"a plain list: kHz and MHz out of the band, and a huge number",
       "145.500,145.500\r\n435.125,1296000\r\n99999999999999999999999,435.125\r\n435.125,435."
       "225\r\n",
       "435.125 435.225\r\n",
       {1, 2, 3},
       "\"145.500\" lies outside the band 430.000-440.000 MHz that the programs accept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CsvImport import = import_csv(c.csv, {});
    EXPECT_FALSE(import.failed);
    EXPECT_EQ(channel_lines(import), c.channel_lines);
    std::vector<std::uint64_t> lines;
    for (const ImportWarning& w : import.warnings) lines.push_back(w.line);
    EXPECT_EQ(lines, c.warning_lines) << warnings_of(import);
    EXPECT_NE(warnings_of(import).find(c.warning), std::string::npos) << warnings_of(import);
  }
}

TEST(CsvImport, SpreadsheetListsWithSemicolonsAndDecimalCommas) {
  const struct {
    const char* what;
    std::string csv;
    std::string channel_lines;
  } cases[] = {
      {"Hungarian Excel: BOM, semicolons, decimal commas, CR LF",
       "\xEF\xBB\xBF"
       "rx;tx\r\n434,500;434,500\r\n439,9875;435012,5\r\n",
       "434.500 434.500\r\n439987.5 435012.5\r\n"},
      {"a tool's export with semicolons",
       "Location;Name;Frequency;Duplex;Offset\r\n1;R\xC3\xA1"
       "di\xC3\xB3;438,650000;-;7,600000\r\n",
       "; R\xA0"
       "di\xA2\r\n438.650 431.050\r\n"},
      {"a decimal comma in quoted fields of a comma-separated list", "\"434,500\",\"435,125\"\r\n",
       "434.500 435.125\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CsvImport import = import_csv(c.csv, {});
    EXPECT_EQ(channel_lines(import), c.channel_lines);
    EXPECT_TRUE(import.warnings.empty()) << warnings_of(import);
  }
}

TEST(CsvImport, CellsInWarningsAreEscapedAndShortened) {
  const std::string long_cell(5000, 'x');
  const struct {
    const char* what;
    std::string csv;
    std::string shown;
  } cases[] = {
      {"an escape sequence", "\x1B[2J435.125,435.125\r\n", "\"\\x1B[2J435.125\" is no frequency"},
      {"a NUL does not cut the warning", std::string("ab\0c,435.125\r\n", 14),
       "\"ab\\x00c\" is no frequency: kHz, or MHz with a point; the row is left out"},
      {"a C1 control and a byte that is no UTF-8",
       "435.125\r\n\xC2\x9B"
       "1m\xFF,x\r\n",
       "\"\\xC2\\x9B1m\\xFF\" is no frequency"},
      {"a long cell", "435.125," + long_cell.substr(0, 4000) + "\r\n",
       "\"" + long_cell.substr(0, 60) + "...\" is no frequency"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CsvImport import = import_csv(c.csv, {});
    ASSERT_FALSE(import.warnings.empty());
    const std::string& text = import.warnings.back().text;
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    EXPECT_LT(text.size(), 200u);
  }
}

TEST(CsvImport, AnEmptyListGivesItsCommentLineAlone) {
  const CsvImport import = import_csv(std::string_view(), {});
  EXPECT_EQ(import.channel_file, "; channels from a CSV list (chprg-check --from-csv)\r\n");
  EXPECT_EQ(import.channels, 0u);
  EXPECT_TRUE(import.warnings.empty());
}

TEST(CsvImport, AListThatCannotBeReadGivesNoChannelFile) {
  const CsvImport import = import_csv("435.125,435.125\r\n" + std::string(4097, '4') + "\r\n", {});
  EXPECT_TRUE(import.failed);
  EXPECT_EQ(import.channel_file, "");
  ASSERT_FALSE(import.warnings.empty());
  EXPECT_EQ(import.warnings.back().line, 2u);
  EXPECT_TRUE(import.warnings.back().ends_import);
  EXPECT_EQ(import.warnings.back().text,
            "a field is longer than 4096 bytes: the list cannot be read");
}

TEST(CsvImport, FrequenciesAreWrittenInANotationTheProgramsReadExactly) {
  const struct {
    std::int64_t hertz;
    const char* text;
  } cases[] = {
      {438'650'000, "438.650"},   // whole kHz: MHz with exactly three decimals
      {439'987'500, "439987.5"},  // 439.9875 MHz: the MHz form takes no fourth decimal
      {435'006'250, "435006.25"},
      {430'000'000, "430.000"},
      {145'500'000, "145.500"},  // out of the band, still as given
      {1'296'000'000, "1296000"},
      {-7'600'000, "-7600"},
      {INT64_MIN, "-9223372036854775.808"},
  };
  for (const auto& c : cases) EXPECT_EQ(channel_file_frequency(c.hertz), c.text) << c.hertz;
}

}  // namespace
}  // namespace chprg

// CSV lists as RFC 4180 reads them, and the frequency notation of the
// channel files made from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/check/csv_import.h"
#include "tools/check/csv_table.h"

namespace chprg {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows rows_of(const CsvTable& table) {
  Rows rows;
  for (const CsvRecord& record : table.records) rows.push_back(record.fields);
  return rows;
}

TEST(CsvTable, SplitsRecordsAndFieldsAsRfc4180Says) {
  const struct {
    const char* what;
    std::string text;
    Rows rows;
    std::vector<std::uint64_t> lines;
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CsvTable table = parse_csv(c.text);
    EXPECT_EQ(rows_of(table), c.rows);
    std::vector<std::uint64_t> lines;
    for (const CsvRecord& record : table.records) lines.push_back(record.line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_FALSE(table.unclosed_quote_line);
  }
}

TEST(CsvTable, AQuoteNeverClosedIsToldByItsLine) {
  const CsvTable table = parse_csv("a,b\r\nc,\"d,e\r\nf\r\n");
  ASSERT_TRUE(table.unclosed_quote_line);
  EXPECT_EQ(*table.unclosed_quote_line, 2u);
}

TEST(CsvImport, FrequenciesAreWrittenInANotationTheProgramsReadExactly) {
  const struct {
    std::int64_t hertz;
    const char* text;
  } cases[] = {
      {438'650'000, "438.650"},   // whole kHz: MHz with exactly three decimals
      {439'987'500, "439987.5"},  // 439.9875 MHz: the MHz form takes no fourth decimal
      {435'006'250, "435006.25"}, {430'000'000, "430.000"},
      {145'500'000, "145.500"},  // out of the band, still as given
      {1'296'000'000, "1296000"}, {-7'600'000, "-7600"},
  };
  for (const auto& c : cases) EXPECT_EQ(channel_file_frequency(c.hertz), c.text) << c.hertz;
}

}  // namespace
}  // namespace chprg

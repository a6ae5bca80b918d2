// Comma-separated values as RFC 4180 gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chprg {

struct CsvRecord {
  std::uint64_t line = 1;  // where the record begins, counted from 1
  std::vector<std::string> fields;
};

struct CsvTable {
  std::vector<CsvRecord> records;
  /// The line of a quoted field that is never closed; it then runs to the
  /// end of the text, which is its last record.
  std::optional<std::uint64_t> unclosed_quote_line;
};

/// Splits `text` into records and fields: fields end at a comma, records at
/// CR LF, a LF or a lone CR; a field that begins with a double quote runs to
/// the next double quote that is not doubled ("" stands for one), and keeps
/// commas and line ends. A UTF-8 byte order mark in front is dropped; empty
/// lines give no record. Fields are not trimmed.
CsvTable parse_csv(std::string_view text);

}  // namespace chprg

// Comma-separated values as RFC 4180 gives them, read a record at a time.
//
// Spreadsheets in many languages write a semicolon where a comma would be
// ambiguous next to decimal commas ("434,500;434,500"): a first line that
// holds a semicolon outside quotes makes the semicolon the separator. A
// record and a field have a longest length, so that a list of any size, or
// a file that is no list at all, is read in the same small memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace chprg {

/// Where the bytes of a list come from.
class CsvSource {
 public:
  virtual ~CsvSource() = default;
  /// Up to `into.size()` bytes; 0 at the end of the list (or when it cannot
  /// be read further: the caller asks its source why).
  virtual std::size_t read(std::span<char> into) = 0;
};

/// The bytes of a list held in memory.
class CsvText : public CsvSource {
 public:
  explicit CsvText(std::string_view text) : text_(text) {}
  std::size_t read(std::span<char> into) override;

 private:
  std::string_view text_;
};

struct CsvRecord {
  std::uint64_t line = 1;  // where the record begins, counted from 1
  std::vector<std::string> fields;
};

enum class CsvProblem {
  none,
  unclosed_quote,   // a quoted field runs to the end of the list
  field_too_long,   // longer than CsvReader::longest_field
  too_many_fields,  // more than CsvReader::most_fields in one record
};

/// Splits a list into records and fields: fields end at the separator,
/// records at CR LF, a LF or a lone CR; a field that begins with a double
/// quote runs to the next double quote that is not doubled ("" stands for
/// one) and keeps separators and line ends. A UTF-8 byte order mark in
/// front is dropped; empty lines give no record. Fields are not trimmed.
class CsvReader {
 public:
  static constexpr std::size_t longest_field = 4096;
  static constexpr std::size_t most_fields = 256;

  explicit CsvReader(CsvSource& source) : source_(source) {}

  /// The next record into `record`; false at the end of the list or at a
  /// problem, which then ends the reading.
  bool next(CsvRecord& record);

  CsvProblem problem() const { return problem_; }
  /// The line of the record (of the quote, for one never closed) that has
  /// the problem.
  std::uint64_t problem_line() const { return problem_line_; }
  /// ',' or ';', known once the first record has been read.
  char separator() const { return separator_; }
  /// The list began with a UTF-8 byte order mark.
  bool had_byte_order_mark() const { return byte_order_mark_; }

 private:
  bool fill();
  void begin();
  bool fail(CsvProblem problem, std::uint64_t line);

  CsvSource& source_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  bool source_ended_ = false;
  bool begun_ = false;
  char separator_ = ',';
  bool byte_order_mark_ = false;
  std::uint64_t line_ = 1;
  CsvProblem problem_ = CsvProblem::none;
  std::uint64_t problem_line_ = 0;
};

/// What a problem of the reader means, for a person: "a quoted field is
/// never closed".
std::string csv_problem_text(CsvProblem problem);

}  // namespace chprg

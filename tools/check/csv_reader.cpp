#include "tools/check/csv_reader.h"

#include <algorithm>
#include <cstring>

namespace chprg {

std::size_t CsvText::read(std::span<char> into) {
  const std::size_t count = std::min(into.size(), text_.size());
  if (count == 0) return 0;  // an empty view may hold no pointer at all
  std::memcpy(into.data(), text_.data(), count);
  text_.remove_prefix(count);
  return count;
}

bool CsvReader::fill() {
  if (source_ended_) return false;
  if (next_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + next_, end_ - next_);
    end_ -= next_;
    next_ = 0;
  }
  const std::size_t got = source_.read(std::span(buffer_).subspan(end_));
  if (got == 0) {
    source_ended_ = true;
    return false;
  }
  end_ += got;
  return true;
}

void CsvReader::begin() {
  begun_ = true;
  // The separator is told by the first line that holds anything: read until
  // it has ended, or the buffer is full.
  std::size_t scanned = 0;
  bool quoted = false;
  bool in_line = false;
  while (end_ < 3 && fill()) {
  }
  // next_ stays 0 while the first line is scanned, so that fill() moves
  // nothing.
  if (end_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0) {
    scanned = 3;
    byte_order_mark_ = true;
  }
  for (;;) {
    if (scanned == end_ && (end_ == buffer_.size() || !fill())) break;
    const char c = buffer_[scanned++];
    if (c == '"') quoted = !quoted;  // a doubled quote toggles twice
    if (quoted) continue;
    if (c == '\r' || c == '\n') {
      if (in_line) break;
      continue;
    }
    in_line = true;
    if (c == ';') {
      separator_ = ';';
      break;
    }
  }
  if (byte_order_mark_) next_ = 3;
}

bool CsvReader::fail(CsvProblem problem, std::uint64_t line) {
  problem_ = problem;
  problem_line_ = line;
  return false;
}

bool CsvReader::next(CsvRecord& record) {
  if (problem_ != CsvProblem::none) return false;
  if (!begun_) begin();
  const auto peek = [&]() -> int {
    if (next_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[next_]);
  };
  for (;;) {
    record.line = line_;
    record.fields.clear();
    std::string field;
    bool any_byte = false;
    bool quoted = false;
    bool fresh = true;  // nothing of the field yet: a quote opens it
    std::uint64_t quote_line = 0;
    const auto end_field = [&] {
      if (record.fields.size() >= most_fields)
        return fail(CsvProblem::too_many_fields, record.line);
      record.fields.push_back(std::move(field));
      field.clear();
      fresh = true;
      return true;
    };
    const auto append = [&](char c) {
      if (field.size() >= longest_field) return fail(CsvProblem::field_too_long, record.line);
      field += c;
      fresh = false;
      return true;
    };
    for (;;) {
      if (peek() < 0) {
        if (quoted) return fail(CsvProblem::unclosed_quote, quote_line);
        if (!any_byte) return false;
        if (!end_field()) return false;
        break;
      }
      const char c = buffer_[next_++];
      any_byte = true;
      if (quoted) {
        if (c == '"') {
          if (peek() == '"') {
            ++next_;
            if (!append('"')) return false;
          } else {
            quoted = false;
          }
          continue;
        }
        if (c == '\n' || (c == '\r' && peek() != '\n')) ++line_;
        if (!append(c)) return false;
        continue;
      }
      if (c == '"' && fresh) {
        quoted = true;
        fresh = false;
        quote_line = line_;
      } else if (c == separator_) {
        if (!end_field()) return false;
      } else if (c == '\r' || c == '\n') {
        if (c == '\r' && peek() == '\n') ++next_;
        ++line_;
        if (!end_field()) return false;
        break;
      } else if (!append(c)) {
        return false;
      }
    }
    const bool blank = record.fields.size() == 1 && record.fields[0].empty();
    if (!blank) return true;
  }
}

std::string csv_problem_text(CsvProblem problem) {
  switch (problem) {
    case CsvProblem::none:
      return {};
    case CsvProblem::unclosed_quote:
      return "a quoted field is never closed";
    case CsvProblem::field_too_long:
      return "a field is longer than " + std::to_string(CsvReader::longest_field) + " bytes";
    case CsvProblem::too_many_fields:
      return "a row has more than " + std::to_string(CsvReader::most_fields) + " fields";
  }
  return {};
}

}  // namespace chprg

#include "tools/check/csv_table.h"

namespace chprg {

CsvTable parse_csv(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  CsvTable table;
  CsvRecord record;
  std::string field;
  std::uint64_t line = 1;
  bool record_started = false;

  const auto end_record = [&] {
    record.fields.push_back(std::move(field));
    field.clear();
    const bool blank = record.fields.size() == 1 && record.fields[0].empty();
    if (!blank) table.records.push_back(std::move(record));
    record = CsvRecord{};
    record_started = false;
  };

  std::size_t i = 0;
  while (i < text.size()) {
    if (!record_started) {
      record.line = line;
      record_started = true;
    }
    const char c = text[i];
    if (c == '"' && field.empty()) {
      // A quoted field; what follows its closing quote up to the comma or
      // line end is kept as well, as most readers do.
      const std::uint64_t opened = line;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        const char q = text[i++];
        if (q == '"') {
          if (i < text.size() && text[i] == '"') {
            field += '"';
            ++i;
            continue;
          }
          closed = true;
          break;
        }
        if (q == '\n' || (q == '\r' && (i >= text.size() || text[i] != '\n'))) ++line;
        field += q;
      }
      if (!closed) {
        table.unclosed_quote_line = opened;
        break;
      }
      continue;
    }
    ++i;
    if (c == ',') {
      record.fields.push_back(std::move(field));
      field.clear();
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
      ++line;
      end_record();
    } else {
      field += c;
    }
  }
  if (record_started) end_record();
  return table;
}

}  // namespace chprg

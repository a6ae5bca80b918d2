#include "tools/check/csv_import.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "channels/frequency_code.h"
#include "platform/code_page_437.h"
#include "tools/check/csv_table.h"

namespace chprg {
namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A plain decimal number, "438.650000" or "-7.6": its value.
std::optional<double> decimal_number(std::string_view text) {
  text = trimmed(text);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digits || text.size() > 40) return std::nullopt;
  return std::strtod(std::string(text).c_str(), nullptr);
}

std::optional<std::int64_t> megahertz_to_hertz(std::string_view text) {
  const std::optional<double> value = decimal_number(text);
  if (!value) return std::nullopt;
  return std::llround(*value * 1e6);
}

bool has_point(std::string_view text) {
  return text.find('.') != std::string_view::npos;
}

// A frequency of a plain list: in MHz with any number of decimals when it
// lies in the band so, or in a notation the programs read; out of the band,
// a number with a point is taken as MHz and one without as kHz.
std::optional<std::int64_t> plain_frequency_hertz(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return std::nullopt;
  const std::optional<double> number = decimal_number(text);
  if (number && *number >= 430.0 && *number <= 440.0) return std::llround(*number * 1e6);
  const FrequencyReading reading = describe_frequency(text);
  if (reading.error == 0 && reading.replaced == ReplacementReason::none) {
    return std::llround(reading.value * 1000.0);
  }
  if (!number) return std::nullopt;
  return std::llround(*number * (has_point(text) ? 1e6 : 1e3));
}

// UTF-8 text (a CSV today is UTF-8) in code page 437; what it cannot show
// becomes "?".
std::string utf8_to_cp437(std::string_view utf8) {
  static const std::map<std::string, char> upper_half = [] {
    std::map<std::string, char> map;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      map.emplace(cp437_to_utf8(std::string(1, static_cast<char>(byte))), static_cast<char>(byte));
    }
    return map;
  }();
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const auto found = upper_half.find(std::string(utf8.substr(i, length)));
    out += found != upper_half.end() ? found->second : '?';
    i += length;
  }
  return out;
}

class ChannelFileWriter {
 public:
  explicit ChannelFileWriter(CsvImport& import) : import_(import) {}

  void comment(std::string_view text, std::uint64_t source_line) {
    put(channel_file_comment(text), source_line);
  }
  void channel(std::int64_t first, std::int64_t second, std::uint64_t source_line) {
    put(channel_file_frequency(first) + " " + channel_file_frequency(second), source_line);
    ++import_.channels;
  }

 private:
  void put(const std::string& line, std::uint64_t source_line) {
    import_.channel_file += line + "\r\n";
    import_.source_lines.push_back(source_line);
  }
  CsvImport& import_;
};

void warn(CsvImport& import, std::uint64_t line, std::string text) {
  import.warnings.push_back({line, std::move(text)});
}

// The header of a radio-programming tool's export: the columns by name.
std::optional<std::map<std::string, std::size_t>> tool_columns(const CsvRecord& header) {
  std::map<std::string, std::size_t> columns;
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    columns.emplace(lower(trimmed(header.fields[i])), i);
  }
  if (!columns.count("frequency") || !columns.count("duplex")) return std::nullopt;
  return columns;
}

void import_tool_rows(const CsvTable& table, const std::map<std::string, std::size_t>& columns,
                      const CsvImportOptions& options, CsvImport& import, ChannelFileWriter& out) {
  const auto cell = [&](const CsvRecord& row, const char* name) -> std::string_view {
    const auto column = columns.find(name);
    if (column == columns.end() || column->second >= row.fields.size()) return {};
    return trimmed(row.fields[column->second]);
  };
  for (std::size_t r = 1; r < table.records.size(); ++r) {
    const CsvRecord& row = table.records[r];
    const std::string_view name = cell(row, "name");
    const std::string_view location = cell(row, "location");
    const std::string what =
        (location.empty() ? "row " + std::to_string(r) : "location " + std::string(location)) +
        (name.empty() ? std::string() : " (" + std::string(name) + ")");
    const std::optional<std::int64_t> first = megahertz_to_hertz(cell(row, "frequency"));
    if (!first) {
      warn(import, row.line,
           what + ": no frequency in MHz in the Frequency column (\"" +
               std::string(cell(row, "frequency")) + "\"); the row is left out");
      continue;
    }
    const std::string duplex = lower(cell(row, "duplex"));
    const std::string_view offset_text = cell(row, "offset");
    const std::optional<std::int64_t> offset = megahertz_to_hertz(offset_text);
    std::int64_t second = *first;
    if (duplex == "+" || duplex == "-" || duplex == "split") {
      if (!offset) {
        warn(import, row.line,
             what + ": duplex \"" + duplex + "\" without an offset in MHz (\"" +
                 std::string(offset_text) + "\"); the second frequency is the first");
      } else if (duplex == "split") {
        second = *offset;
      } else {
        second = duplex == "+" ? *first + *offset : *first - *offset;
      }
    } else if (duplex == "off") {
      warn(import, row.line,
           what +
               ": duplex \"off\" (no transmitting) cannot be kept: this radio always has a "
               "second frequency, and it is set to the first");
    } else if (!duplex.empty()) {
      warn(import, row.line,
           what + ": duplex \"" + duplex + "\" is unknown; the second frequency is the first");
    }
    const std::string tone = lower(cell(row, "tone"));
    if (!tone.empty()) {
      std::string setting = std::string(cell(row, "tone"));
      if (tone == "tone") setting += " " + std::string(cell(row, "rtonefreq")) + " Hz";
      if (tone == "tsql") setting += " " + std::string(cell(row, "ctonefreq")) + " Hz";
      if (tone == "dtcs") setting += " " + std::string(cell(row, "dtcscode"));
      warn(import, row.line,
           what + ": the tone setting \"" + setting +
               "\" is left out: this radio has no tone or digital squelch");
    }
    const std::string mode = lower(cell(row, "mode"));
    if (!mode.empty() && mode != "fm" && mode != "nfm") {
      warn(import, row.line,
           what + ": mode \"" + std::string(cell(row, "mode")) +
               "\" is not this radio's (FM); the channel is written all the same");
    }
    if (!name.empty()) out.comment(name, row.line);
    if (options.swap) {
      out.channel(second, *first, row.line);
    } else {
      out.channel(*first, second, row.line);
    }
  }
}

void import_plain_rows(const CsvTable& table, const CsvImportOptions& options, CsvImport& import,
                       ChannelFileWriter& out) {
  for (std::size_t r = 0; r < table.records.size(); ++r) {
    const CsvRecord& row = table.records[r];
    const auto field = [&](std::size_t i) -> std::string_view {
      return i < row.fields.size() ? trimmed(row.fields[i]) : std::string_view();
    };
    const std::optional<std::int64_t> first = plain_frequency_hertz(field(0));
    std::optional<std::int64_t> second = plain_frequency_hertz(field(1));
    if (r == 0 && !first && !second) {
      bool any_number = false;
      for (const std::string& f : row.fields) any_number |= plain_frequency_hertz(f).has_value();
      if (!any_number) continue;  // a header
    }
    if (!first) {
      warn(import, row.line,
           "\"" + std::string(field(0)) +
               "\" is no frequency: kHz, or MHz with a point; the row is left out");
      continue;
    }
    if (!second) {
      if (field(1).empty()) {
        warn(import, row.line, "only one frequency; the second frequency is the first");
      } else {
        warn(import, row.line,
             "\"" + std::string(field(1)) +
                 "\" is no frequency: kHz, or MHz with a point; the second frequency is the "
                 "first");
      }
      second = first;
    }
    if (options.swap) {
      out.channel(*second, *first, row.line);
    } else {
      out.channel(*first, *second, row.line);
    }
  }
}

}  // namespace

std::string channel_file_comment(std::string_view utf8) {
  std::string line = utf8_to_cp437(utf8);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    if (c == '"') c = '\'';
  }
  return line.find(',') != std::string::npos ? "\"; " + line + "\"" : "; " + line;
}

std::string channel_file_frequency(std::int64_t hertz) {
  char text[48];
  if (hertz % 1000 == 0 && hertz >= 100'000'000 && hertz < 1'000'000'000) {
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(hertz / 1'000'000),
                  static_cast<long long>(hertz / 1000 % 1000));
    return text;
  }
  const long long magnitude = std::llabs(static_cast<long long>(hertz));
  std::snprintf(text, sizeof text, "%s%lld.%03lld", hertz < 0 ? "-" : "", magnitude / 1000,
                magnitude % 1000);
  std::string kilohertz = text;
  while (kilohertz.back() == '0') kilohertz.pop_back();
  if (kilohertz.back() == '.') kilohertz.pop_back();
  return kilohertz;
}

CsvImport import_csv(std::string_view csv, const CsvImportOptions& options) {
  CsvImport import;
  const CsvTable table = parse_csv(csv);
  if (table.unclosed_quote_line) {
    import.failed = true;
    warn(import, *table.unclosed_quote_line,
         "a quoted field is never closed: the list cannot be read");
    return import;
  }
  ChannelFileWriter out(import);
  out.comment("channels from " +
                  (options.source_name.empty() ? std::string("a CSV list") : options.source_name) +
                  " (chprg-check --from-csv" + (options.swap ? " --swap)" : ")"),
              0);
  if (table.records.empty()) return import;
  if (const auto columns = tool_columns(table.records.front())) {
    import_tool_rows(table, *columns, options, import, out);
  } else {
    import_plain_rows(table, options, import, out);
  }
  return import;
}

}  // namespace chprg

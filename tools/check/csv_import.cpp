#include "tools/check/csv_import.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "channels/frequency_code.h"
#include "platform/code_page_437.h"
#include "tools/check/shown_cell.h"

namespace chprg {
namespace {

constexpr const char* band_text = "the band 430.000-440.000 MHz that the programs accept";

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

// A plain decimal number as spreadsheets write it: "438.650000", "-7.6",
// "434,500" with a decimal comma.
struct Decimal {
  bool negative = false;
  std::string_view whole;     // digits in front of the decimal mark
  std::string_view fraction;  // digits behind it
};

std::optional<Decimal> decimal_number(std::string_view text) {
  text = trimmed(text);
  Decimal number;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
  const std::size_t whole_start = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  number.whole = text.substr(whole_start, i - whole_start);
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    const std::size_t fraction_start = ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    number.fraction = text.substr(fraction_start, i - fraction_start);
  }
  if (i != text.size() || (number.whole.empty() && number.fraction.empty())) return std::nullopt;
  return number;
}

// The number times 10^decimals, rounded half away from zero; nothing when
// it needs more than 18 digits (10^18 < 2^63).
std::optional<std::int64_t> scaled(const Decimal& number, std::size_t decimals) {
  std::string_view whole = number.whole;
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  if (whole.size() + decimals > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char digit : whole) value = value * 10 + (digit - '0');
  for (std::size_t k = 0; k < decimals; ++k) {
    value = value * 10 + (k < number.fraction.size() ? number.fraction[k] - '0' : 0);
  }
  if (number.fraction.size() > decimals && number.fraction[decimals] >= '5') ++value;
  return number.negative ? -value : value;
}

// a + b, or a - b; nothing when the sum does not fit.
std::optional<std::int64_t> checked_sum(std::int64_t a, std::int64_t b, bool subtract) {
  std::int64_t sum = 0;
  const bool overflow =
      subtract ? __builtin_sub_overflow(a, b, &sum) : __builtin_add_overflow(a, b, &sum);
  if (overflow) return std::nullopt;
  return sum;
}

// True when the programs read the channel file's text for `hertz` as a
// frequency of the band, not as one they replace.
bool programs_accept(std::optional<std::int64_t> hertz) {
  if (!hertz || *hertz < 429'000'000 || *hertz > 441'000'000) return false;
  const FrequencyReading reading = describe_frequency(channel_file_frequency(*hertz));
  return reading.error == 0 && reading.replaced == ReplacementReason::none;
}

// A frequency of a plain list: in MHz with any number of decimals when it
// lies in the band so, or in a notation the programs read.
struct PlainFrequency {
  enum { none, accepted, outside_band } kind = none;
  std::int64_t hertz = 0;
};

PlainFrequency plain_frequency(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return {};
  const std::optional<Decimal> number = decimal_number(text);
  if (number) {
    const std::optional<std::int64_t> hertz = scaled(*number, 6);
    if (programs_accept(hertz)) return {PlainFrequency::accepted, *hertz};
  }
  // A decimal comma as the programs' point: "435012,5" kHz.
  std::string programs_text(text);
  if (number) std::replace(programs_text.begin(), programs_text.end(), ',', '.');
  const FrequencyReading reading = describe_frequency(programs_text);
  if (reading.error == 0 && reading.replaced == ReplacementReason::none) {
    return {PlainFrequency::accepted, std::llround(reading.value * 1000.0)};
  }
  if (number) return {PlainFrequency::outside_band, 0};
  return {};
}

// In unsigned arithmetic: the most negative value has no magnitude as a
// signed one.
unsigned long long magnitude_of(std::int64_t value) {
  return value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                   : static_cast<unsigned long long>(value);
}

// "438.650 MHz" for hertz that can be shown so.
std::string megahertz(std::int64_t hertz) {
  char text[48];
  const unsigned long long magnitude = magnitude_of(hertz);
  std::snprintf(text, sizeof text, "%s%llu.%06llu", hertz < 0 ? "-" : "", magnitude / 1'000'000,
                magnitude % 1'000'000);
  std::string shown = text;
  while (shown.size() > shown.find('.') + 4 && shown.back() == '0') shown.pop_back();
  return shown + " MHz";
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

class Importer {
 public:
  Importer(const CsvImportOptions& options, CsvImportSink& sink) : options_(options), sink_(sink) {}

  CsvImportSummary run(CsvSource& source);

 private:
  using Columns = std::map<std::string, std::size_t>;

  void warn(std::uint64_t line, std::string text, bool ends_import = false) {
    ++summary_.warnings;
    sink_.warning({line, std::move(text), ends_import});
  }
  void comment(std::string_view text, std::uint64_t line) {
    sink_.channel_file_line(channel_file_comment(text), line);
  }
  void channel(std::int64_t first, std::int64_t second, std::uint64_t line) {
    if (options_.swap) std::swap(first, second);
    sink_.channel_file_line(channel_file_frequency(first) + " " + channel_file_frequency(second),
                            line);
    ++summary_.channels;
  }
  void tool_row(const CsvRecord& row, const Columns& columns);
  void plain_row(const CsvRecord& row, bool first_row);

  const CsvImportOptions& options_;
  CsvImportSink& sink_;
  CsvImportSummary summary_;
  std::uint64_t rows_ = 0;
};

// The header of a radio-programming tool's export: the columns by name.
std::optional<std::map<std::string, std::size_t>> tool_columns(const CsvRecord& header) {
  std::map<std::string, std::size_t> columns;
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    columns.emplace(lower(trimmed(header.fields[i])), i);
  }
  if (!columns.count("frequency") || !columns.count("duplex")) return std::nullopt;
  return columns;
}

void Importer::tool_row(const CsvRecord& row, const Columns& columns) {
  const auto cell = [&](const char* name) -> std::string_view {
    const auto column = columns.find(name);
    if (column == columns.end() || column->second >= row.fields.size()) return {};
    return trimmed(row.fields[column->second]);
  };
  const std::string_view name = cell("name");
  const std::string_view location = cell("location");
  const std::string what = (location.empty() ? "row " + std::to_string(rows_ - 1)
                                             : "location " + escaped_cell(location)) +
                           (name.empty() ? std::string() : " (" + escaped_cell(name) + ")");
  const std::string_view first_text = cell("frequency");
  const std::optional<Decimal> first_number = decimal_number(first_text);
  if (!first_number) {
    warn(row.line, what + ": no frequency in MHz in the Frequency column (" +
                       shown_cell(first_text) + "); the row is left out");
    return;
  }
  const std::optional<std::int64_t> first = scaled(*first_number, 6);
  if (!programs_accept(first)) {
    warn(row.line, what + ": the frequency " + shown_cell(first_text) + " MHz lies outside " +
                       band_text + "; the row is left out");
    return;
  }

  const std::string duplex = lower(cell("duplex"));
  const std::string_view offset_text = cell("offset");
  const std::optional<Decimal> offset_number = decimal_number(offset_text);
  const std::optional<std::int64_t> offset =
      offset_number ? scaled(*offset_number, 6) : std::nullopt;
  std::optional<std::int64_t> second = first;
  std::vector<std::string> notes;
  if (duplex == "+" || duplex == "-" || duplex == "split") {
    if (!offset_number) {
      notes.push_back(what + ": duplex " + shown_cell(duplex) + " without an offset in MHz (" +
                      shown_cell(offset_text) + "); the second frequency is the first");
    } else {
      if (duplex == "split") {
        second = offset;
      } else {
        second = offset ? checked_sum(*first, *offset, duplex == "-") : std::nullopt;
      }
    }
  } else if (duplex == "off") {
    notes.push_back(what +
                    ": duplex \"off\" (no transmitting) cannot be kept: this radio always has a "
                    "second frequency, and it is set to the first");
  } else if (!duplex.empty()) {
    notes.push_back(what + ": duplex " + shown_cell(duplex) +
                    " is unknown; the second frequency is the first");
  }
  if (!programs_accept(second)) {
    std::string how = duplex == "split" ? "the offset " + shown_cell(offset_text) + " MHz"
                                        : shown_cell(first_text) + " " + duplex + " " +
                                              shown_cell(offset_text) + " MHz";
    if (second) how += " = " + megahertz(*second);
    warn(row.line, what + ": the second frequency (" + how + ") lies outside " + band_text +
                       "; the row is left out");
    return;
  }
  for (std::string& note : notes) warn(row.line, std::move(note));

  const std::string tone = lower(cell("tone"));
  if (!tone.empty()) {
    std::string setting = std::string(cell("tone"));
    if (tone == "tone") setting += " " + std::string(cell("rtonefreq")) + " Hz";
    if (tone == "tsql") setting += " " + std::string(cell("ctonefreq")) + " Hz";
    if (tone == "dtcs") setting += " " + std::string(cell("dtcscode"));
    warn(row.line, what + ": the tone setting " + shown_cell(setting) +
                       " is left out: this radio has no tone or digital squelch");
  }
  const std::string mode = lower(cell("mode"));
  if (!mode.empty() && mode != "fm" && mode != "nfm") {
    warn(row.line, what + ": mode " + shown_cell(cell("mode")) +
                       " is not this radio's (FM); the channel is written all the same");
  }
  if (!name.empty()) comment(name, row.line);
  channel(*first, *second, row.line);
}

void Importer::plain_row(const CsvRecord& row, bool first_row) {
  const auto field = [&](std::size_t i) -> std::string_view {
    return i < row.fields.size() ? trimmed(row.fields[i]) : std::string_view();
  };
  const PlainFrequency first = plain_frequency(field(0));
  PlainFrequency second = plain_frequency(field(1));
  if (first_row && first.kind == PlainFrequency::none && second.kind == PlainFrequency::none) {
    bool any_number = false;
    for (const std::string& f : row.fields) {
      any_number |= plain_frequency(f).kind != PlainFrequency::none;
    }
    if (!any_number) return;  // a header
  }
  if (first.kind == PlainFrequency::none) {
    warn(row.line,
         shown_cell(field(0)) + " is no frequency: kHz, or MHz with a point; the row is left out");
    return;
  }
  for (const auto& [frequency, text] : {std::pair(first, field(0)), std::pair(second, field(1))}) {
    if (frequency.kind != PlainFrequency::outside_band) continue;
    warn(row.line, shown_cell(text) + " lies outside " + band_text +
                       " (kHz, or MHz with a point); the row is left out");
    return;
  }
  if (second.kind == PlainFrequency::none) {
    if (field(1).empty()) {
      warn(row.line, "only one frequency; the second frequency is the first");
    } else {
      warn(row.line, shown_cell(field(1)) +
                         " is no frequency: kHz, or MHz with a point; the second frequency is "
                         "the first");
    }
    second = first;
  }
  channel(first.hertz, second.hertz, row.line);
}

CsvImportSummary Importer::run(CsvSource& source) {
  comment("channels from " +
              (options_.source_name.empty() ? std::string("a CSV list") : options_.source_name) +
              " (chprg-check --from-csv" + (options_.swap ? " --swap)" : ")"),
          0);
  CsvReader reader(source);
  CsvRecord row;
  std::optional<Columns> columns;
  while (reader.next(row)) {
    ++rows_;
    if (rows_ == 1) {
      columns = tool_columns(row);
      if (columns) continue;
    }
    if (columns) {
      tool_row(row, *columns);
    } else {
      plain_row(row, rows_ == 1);
    }
  }
  if (reader.problem() != CsvProblem::none) {
    summary_.failed = true;
    warn(reader.problem_line(), csv_problem_text(reader.problem()) + ": the list cannot be read",
         true);
  }
  return summary_;
}

// Keeps the whole import.
class ImportInMemory : public CsvImportSink {
 public:
  explicit ImportInMemory(CsvImport& import) : import_(import) {}
  void channel_file_line(std::string_view line, std::uint64_t source_line) override {
    import_.channel_file.append(line).append("\r\n");
    import_.source_lines.push_back(source_line);
  }
  void warning(const ImportWarning& warning) override { import_.warnings.push_back(warning); }

 private:
  CsvImport& import_;
};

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
  const unsigned long long magnitude = magnitude_of(hertz);
  std::snprintf(text, sizeof text, "%s%llu.%03llu", hertz < 0 ? "-" : "", magnitude / 1000,
                magnitude % 1000);
  std::string kilohertz = text;
  while (kilohertz.back() == '0') kilohertz.pop_back();
  if (kilohertz.back() == '.') kilohertz.pop_back();
  return kilohertz;
}

CsvImportSummary import_csv(CsvSource& source, const CsvImportOptions& options,
                            CsvImportSink& sink) {
  return Importer(options, sink).run(source);
}

CsvImport import_csv(std::string_view csv, const CsvImportOptions& options) {
  CsvImport import;
  ImportInMemory sink(import);
  CsvText text(csv);
  const CsvImportSummary summary = import_csv(text, options, sink);
  import.channels = summary.channels;
  import.failed = summary.failed;
  if (import.failed) {
    import.channel_file.clear();
    import.source_lines.clear();
  }
  return import;
}

}  // namespace chprg

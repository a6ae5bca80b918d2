#include "studio/channel_grid.h"

#include <cmath>
#include <map>
#include <span>
#include <utility>

#include "channels/frequency_code.h"
#include "platform/code_page_437.h"
#include "tools/check/channel_file_check.h"
#include "tools/check/csv_import.h"
#include "tools/check/frequency_explanation.h"
#include "tools/image/image_decoder.h"

namespace chprg {
namespace {

struct ChannelSeen {
  std::uint64_t line = 0;
  int channel = 0;
  std::string value;
  std::string first;
  std::string second;
  FrequencyReading first_reading;
  FrequencyReading second_reading;
};

struct FindingSeen {
  std::uint64_t line = 0;
  Severity severity = Severity::warning;
  std::string reason;
  std::string text;
};

// Keeps what the check tells: its texts are valid during the call only.
class CollectingSink : public CheckSink {
 public:
  void field(const FieldNote& note) override {
    if (note.fate == FieldFate::comment) {
      comment_runs.emplace_back(note.where.line, note.last_line);
    } else if (note.fate == FieldFate::channel) {
      channels.push_back({note.where.line, note.channel, std::string(note.value),
                          std::string(note.first.text), std::string(note.second.text),
                          note.first.reading, note.second.reading});
    }
  }
  void finding(const Finding& finding) override {
    findings.push_back({finding.line, finding.severity, std::string(finding.reason), finding.text});
  }

  std::vector<ChannelSeen> channels;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> comment_runs;
  std::vector<FindingSeen> findings;
};

std::string row_name(std::size_t row) {
  return "row " + std::to_string(row + 1);
}

// Why a frequency text cannot stand in the file as typed; empty when it can.
std::string frequency_text_problem(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ') return "a space would split it into two words: write the frequency as one word";
    if (c == ',') return "a comma would end the field there: write the frequency without it";
    if (c == '"') return "a double quote would start a quoted field: leave it out";
    if (byte < 0x20 || byte >= 0x7F) {
      return "holds a character the radio's frequency notation has no use for: write digits "
             "and a point, e.g. 435.125";
    }
  }
  return {};
}

std::string comment_problem(std::string_view comment) {
  for (const char c : comment) {
    if (c == ',') return "a comma in a comment would start a new field: leave it out";
    if (c == '"') return "a double quote in a comment would start a quoted field: leave it out";
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return "a control character cannot stand in a comment";
    }
  }
  return {};
}

void block(FieldCheck& field, std::string description) {
  field.invalid = true;
  field.blocking = true;
  field.description = std::move(description);
}

void mark(FieldCheck& field, const std::string& text) {
  field.invalid = true;
  if (!field.description.empty()) field.description += "; ";
  field.description += text;
}

// The rest of a channel line behind its two words, without a leading ";".
std::string comment_of(std::string_view value) {
  std::size_t at = 0;
  for (int word = 0; word < 2; ++word) {
    while (at < value.size() && value[at] == ' ') ++at;
    while (at < value.size() && value[at] != ' ') ++at;
  }
  while (at < value.size() && value[at] == ' ') ++at;
  std::string_view rest = value.substr(at);
  if (rest.starts_with(';')) {
    rest.remove_prefix(1);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
  }
  return cp437_to_utf8(rest);
}

// The file's lines as an editor shows them: CR LF, a lone CR or a lone LF
// ends one.
std::vector<std::string_view> editor_lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(bytes.substr(start, i - start));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

void apply_finding(RowCheck& row, const FindingSeen& finding) {
  if (finding.reason == "replaced" || finding.reason == "off_raster") {
    const bool second = finding.text.find(", second frequency ") != std::string::npos;
    mark(second ? row.second : row.first, finding.text);
  } else if (finding.reason == "no_numbers") {
    mark(row.first, finding.text);
    mark(row.second, finding.text);
  } else if (finding.reason == "run_time_error") {
    row.first.invalid = row.second.invalid = true;
    row.first.blocking = row.second.blocking = true;
    row.first.description = row.second.description = finding.text;
  } else {
    mark(row.first, finding.text);
  }
}

}  // namespace

GridCheck check_grid(const ChannelGrid& grid, const std::vector<std::string>& preamble) {
  GridCheck check;
  for (const std::string& line : preamble) check.file_text += line + "\r\n";
  std::uint64_t line = preamble.size();
  std::map<std::uint64_t, std::size_t> row_of_line;
  bool gap = false;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const GridRow& row = grid[i];
    RowCheck& result = check.rows[i];
    if (row.empty()) {
      gap = true;
      continue;
    }
    if (gap) {
      check.notes.push_back(
          "An empty row stands above " + row_name(i) +
          ": the rows below it move up when the file is saved, since the programs take the "
          "channels in file order.");
      gap = false;
    }
    for (auto [text, field] :
         {std::pair{&row.first, &result.first}, std::pair{&row.second, &result.second}}) {
      if (std::string problem = frequency_text_problem(*text); !problem.empty()) {
        block(*field, std::move(problem));
      }
    }
    result.comment_problem = comment_problem(row.comment);
    if (row.first.empty() || row.second.empty()) {
      FieldCheck& missing = row.first.empty() ? result.first : result.second;
      block(missing, row.first.empty() && row.second.empty()
                         ? "a comment stands behind the two frequencies of a channel: write "
                           "them, or clear the comment"
                         : "a channel needs two frequencies: the programs skip a line with one");
    }
    if (result.first.blocking || result.second.blocking || !result.comment_problem.empty()) {
      check.saveable = false;
      continue;
    }
    std::string text = row.first + " " + row.second;
    if (!row.comment.empty()) text += " " + channel_file_comment(row.comment);
    check.file_text += text + "\r\n";
    row_of_line[++line] = i;
  }

  CollectingSink sink;
  const FileCheck file = check_channel_text(check.file_text, sink);
  for (const ChannelSeen& seen : sink.channels) {
    const auto row = row_of_line.find(seen.line);
    if (row == row_of_line.end()) continue;
    RowCheck& result = check.rows[row->second];
    result.channel = seen.channel;
    for (auto [reading, field] : {std::pair{&seen.first_reading, &result.first},
                                  std::pair{&seen.second_reading, &result.second}}) {
      if (reading->error != 0) continue;
      field->code = reading->code;
      field->kilohertz = frequency_of_code(reading->code);
    }
  }
  for (const FindingSeen& finding : sink.findings) {
    if (finding.severity == Severity::note) continue;
    const auto row = row_of_line.find(finding.line);
    if (row != row_of_line.end()) {
      apply_finding(check.rows[row->second], finding);
      check.warnings.push_back(row_name(row->second) + ": " + finding.text);
    } else {
      check.warnings.push_back(finding.text);
    }
    if (finding.reason == "run_time_error") {
      check.saveable = false;
      check.notes.push_back("The programs would stop on this file: " + finding.text);
    }
  }
  for (const auto& [at, row] : row_of_line) {
    RowCheck& result = check.rows[row];
    for (FieldCheck* field : {&result.first, &result.second}) {
      if (result.channel == 0 && !field->invalid) {
        mark(*field, "the programs skip this line: no channel");
      } else if (field->code && !field->invalid) {
        field->description = "stored as " + coded_frequency_text(*field->code);
      }
    }
  }
  check.channels = file.channels_stored;
  if (file.outcome == CheckOutcome::programmed) check.image = file.image;
  return check;
}

LoadedGrid grid_from_channel_file(std::string_view bytes) {
  LoadedGrid loaded;
  CollectingSink sink;
  const FileCheck file = check_channel_text(bytes, sink);
  for (std::size_t k = 0; k < sink.channels.size() && k < loaded.rows.size(); ++k) {
    const ChannelSeen& seen = sink.channels[k];
    loaded.rows[k] = {cp437_to_utf8(seen.first), cp437_to_utf8(seen.second),
                      comment_of(seen.value)};
    loaded.lines[k] = seen.line;
  }
  const std::vector<std::string_view> lines = editor_lines(bytes);
  for (const auto& [first, last] : sink.comment_runs) {
    for (std::uint64_t n = first; n <= last && n <= lines.size(); ++n) {
      loaded.preamble.emplace_back(lines[n - 1]);
    }
  }
  for (const FindingSeen& finding : sink.findings) {
    if (finding.severity == Severity::note) continue;
    loaded.notes.push_back(finding.line == 0
                               ? finding.text
                               : "line " + std::to_string(finding.line) + ": " + finding.text);
  }
  loaded.stops = file.outcome != CheckOutcome::programmed;
  return loaded;
}

LoadedGrid grid_from_image(std::string_view bytes) {
  LoadedGrid loaded;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const DecodedImage image = decode_image(std::span<const std::uint8_t>(data, bytes.size()));
  if (!image.complete()) {
    loaded.notes.push_back("The image holds " +
                           std::to_string(image.bytes_given + image.extra_bytes) + " bytes, not " +
                           std::to_string(image_size) + ".");
  }
  for (const DecodedSlot& slot : image.slots) {
    if (slot.state != SlotState::stored) continue;
    const std::size_t row = static_cast<std::size_t>(slot.channel - 1);
    const auto text = [](double khz) { return channel_file_frequency(std::llround(khz * 1000.0)); };
    loaded.rows[row] = {text(slot.first_khz()), text(slot.second_khz()), {}};
    if (!slot.codes_in_band()) {
      loaded.notes.push_back("Channel " + std::to_string(slot.channel) +
                             ": a code lies outside the band; the programs never write it.");
    }
  }
  for (const ImageDifference& difference : image.differences) {
    loaded.notes.push_back(describe_difference(difference));
  }
  loaded.stops = false;
  return loaded;
}

}  // namespace chprg

#include "tools/check/check_report.h"

#include <cstdio>

#include "channels/shown_text.h"
#include "tools/check/frequency_explanation.h"

namespace chprg {
namespace {

const char* severity_prefix(Severity severity) {
  switch (severity) {
    case Severity::note:
      return "";
    case Severity::warning:
      return "warning: ";
    case Severity::error:
      return "error: ";
  }
  return "";
}

std::string counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string summary(std::string_view name, const FileCheck& check) {
  const std::string warnings = counted(check.warning_count(), "warning", "warnings");
  switch (check.outcome) {
    case CheckOutcome::programmed:
      return std::string(name) + ": " + counted(check.channels_stored, "channel", "channels") +
             " stored, " + warnings + "\n";
    case CheckOutcome::run_time_error:
      return std::string(name) +
             ": the programs would stop: no YAESU.LOG written, nothing sent to the radio; " +
             warnings + "\n";
    case CheckOutcome::not_checkable:
      return std::string(name) + ": not checked\n";
  }
  return {};
}

std::string note_text(const FieldNote& note) {
  switch (note.fate) {
    case FieldFate::comment:
      if (note.comments == 1) return "comment";
      return std::to_string(note.comments) + " comments, lines " + std::to_string(note.where.line) +
             "-" + std::to_string(note.last_line);
    case FieldFate::too_short:
      return "too short (fewer than 5 characters): " + shown_text(note.value);
    case FieldFate::too_few_words:
      return "one word only: " + shown_text(note.value);
    case FieldFate::channel: {
      std::string text = "channel " + std::to_string(note.channel) + ": " +
                         coded_frequency_text(note.first.reading.code) + ", " +
                         coded_frequency_text(note.second.reading.code);
      if (note.words_ignored) text += " (words 3 and later ignored)";
      return text;
    }
  }
  return {};
}

}  // namespace

void TextReport::begin_file(std::string_view name) {
  if (!quiet_ && !first_file_) put("\n");
  first_file_ = false;
  name_ = name;
}

void TextReport::line_head(std::uint64_t line) {
  put(name_);
  if (line != 0) {
    char number[24];
    const int length =
        std::snprintf(number, sizeof number, ":%llu", static_cast<unsigned long long>(line));
    put({number, static_cast<std::size_t>(length)});
  }
  put(": ");
}

void TextReport::field(const FieldNote& note) {
  if (quiet_) return;
  line_head(note.where.line);
  put(note_text(note));
  put("\n");
}

void TextReport::finding(const Finding& finding) {
  if (quiet_ && finding.severity == Severity::note) return;
  line_head(finding.line);
  put(severity_prefix(finding.severity));
  put(finding.text);
  put("\n");
}

void TextReport::end_file(const FileCheck& check) {
  if (!quiet_) {
    put(summary(name_, check));
    if (check.image) put(channel_table(*check.image));
  }
  std::fflush(out_);
}

std::string channel_table(const ImageBuffer& image) {
  std::string table;
  for (int channel = 1; channel <= channel_count; ++channel) {
    char line[96];
    const std::optional<ChannelRecord> record = read_channel(image, channel);
    if (!record) {
      std::snprintf(line, sizeof line, "  channel %d: empty\n", channel);
    } else {
      std::snprintf(line, sizeof line, "  channel %d: %s  %s  (0x%04X 0x%04X)\n", channel,
                    megahertz_text(frequency_of_code(record->first_code)).c_str(),
                    megahertz_text(frequency_of_code(record->second_code)).c_str(),
                    static_cast<unsigned>(record->first_code),
                    static_cast<unsigned>(record->second_code));
    }
    table += line;
  }
  return table;
}

int exit_status_of(const FileCheck& check) {
  if (check.outcome != CheckOutcome::programmed) return 2;
  return check.warning_count() > 0 ? 1 : 0;
}

}  // namespace chprg

#include "tools/check/check_report.h"

#include <cstdio>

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

}  // namespace

std::string format_check(std::string_view name, const FileCheck& check, bool quiet) {
  std::string text;
  for (const Finding& finding : check.findings) {
    if (quiet && finding.severity == Severity::note) continue;
    text += name;
    if (finding.line != 0) text += ":" + std::to_string(finding.line);
    text += std::string(": ") + severity_prefix(finding.severity) + finding.text + "\n";
  }
  if (quiet) return text;
  text += summary(name, check);
  if (check.image) text += channel_table(*check.image);
  return text;
}

int exit_status_of(const FileCheck& check) {
  if (check.outcome != CheckOutcome::programmed) return 2;
  return check.warning_count() > 0 ? 1 : 0;
}

}  // namespace chprg

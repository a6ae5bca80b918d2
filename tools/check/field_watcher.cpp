#include "tools/check/field_watcher.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "channels/field_doubt.h"
#include "channels/frequency_code.h"
#include "channels/shown_text.h"
#include "tools/check/frequency_explanation.h"

namespace chprg {
namespace {

// Further from its 12.5 kHz step than writing 435.012 for 435.0125 MHz puts
// a frequency, it was hardly meant so.
constexpr double raster_tolerance_khz = 1.0;

const char* ordinal(int number) {
  return number == 1 ? "first" : "second";
}

std::string code_text(FrequencyCode code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
  return text;
}

std::string frequency_text(FrequencyCode code) {
  return megahertz_text(frequency_of_code(code)) + " (" + code_text(code) + ")";
}

}  // namespace

void FieldWatcher::add(Severity severity, std::uint64_t line, std::string text) {
  findings_.push_back({line, severity, std::move(text)});
}

void FieldWatcher::field_read(const FieldReport& read) {
  // Lone LFs in front of the text join nothing: the field's text starts
  // behind them.
  FieldReport report = read;
  const auto lone = line_ends_.between(report.where.offset, file_.position().offset);
  for (std::size_t k = 0; k < lone.size() && lone[k].offset == read.where.offset + k; ++k) {
    report.where = {lone[k].offset + 1, lone[k].line + 1};
  }
  check_line_ends(report);
  switch (report.fate) {
    case FieldFate::comment:
      flush_lone_number();
      add(Severity::note, report.where.line, "comment");
      break;
    case FieldFate::too_short:
    case FieldFate::too_few_words:
      check_skipped(report);
      break;
    case FieldFate::channel:
      flush_lone_number();
      check_channel(report);
      break;
  }
}

void FieldWatcher::finish() {
  flush_lone_number();
}

void FieldWatcher::check_line_ends(const FieldReport& report) {
  // Only a quoted field keeps its LFs; its lines do not run together.
  if (report.value.find('\n') != std::string_view::npos) return;
  // A LF that is the field's last byte joins nothing.
  const std::uint64_t end = file_.position().offset;
  const auto lone = line_ends_.between(report.where.offset, end == 0 ? 0 : end - 1);
  if (lone.empty()) return;
  char lines[64];
  std::snprintf(lines, sizeof lines, "lines %llu-%llu run together into one field",
                static_cast<unsigned long long>(report.where.line),
                static_cast<unsigned long long>(lone.back().line + 1));
  std::string text = lines;
  if (!line_end_hint_given_) {
    text +=
        ": they end in a LF alone, and the programs end a line only at a CR (CR LF line ends "
        "as on DOS); convert the file, e.g. with unix2dos";
    line_end_hint_given_ = true;
  } else {
    text += " (LF line ends without CR)";
  }
  add(Severity::warning, report.where.line, std::move(text));
}

void FieldWatcher::check_skipped(const FieldReport& report) {
  const std::uint64_t line = report.where.line;
  const std::string shown = shown_text(report.value);
  if (report.value.empty()) {  // an empty line, a line of blanks, two commas
    flush_lone_number();
    return;
  }
  const bool too_short = report.fate == FieldFate::too_short;
  add(Severity::note, line,
      (too_short ? "too short (fewer than 5 characters): " : "one word only: ") + shown);

  if (!too_short && looks_tab_separated(report.value)) {
    flush_lone_number();
    add(Severity::warning, line,
        "a TAB does not separate words: " + shown +
            " is one word and no channel; put a space between the frequencies");
    return;
  }
  if (!holds_number(first_part(report.value))) {
    flush_lone_number();
    return;
  }
  if (lone_number_ && lone_number_->line == line) {
    // The field before ended at a comma on the same line.
    add(Severity::warning, line,
        lone_number_->shown + " and " + shown +
            " are separated by a comma, which ends a field: two fields of one word and no "
            "channel; separate the frequencies with a space");
    lone_number_.reset();
    return;
  }
  flush_lone_number();
  lone_number_ = LoneNumber{line, shown, too_short};
}

void FieldWatcher::flush_lone_number() {
  if (!lone_number_) return;
  const LoneNumber lone = *std::exchange(lone_number_, std::nullopt);
  add(Severity::warning, lone.line,
      lone.too_short
          ? lone.shown + " is skipped: a field of fewer than 5 characters is never a channel"
          : lone.shown +
                " is skipped: a channel needs two frequencies on one line, separated by a "
                "space");
}

void FieldWatcher::check_channel(const FieldReport& report) {
  channels_stored_ = report.channel;
  const std::uint64_t line = report.where.line;
  char head[32];
  std::snprintf(head, sizeof head, "channel %d: ", report.channel);
  std::string text =
      head + frequency_text(report.first_code) + ", " + frequency_text(report.second_code);
  if (report.words->count > 2) text += " (words 3 and later ignored)";
  add(Severity::note, line, std::move(text));

  const std::string& first = report.words->word(1);
  const std::string& second = report.words->word(2);
  if (describe_frequency(first).replaced == ReplacementReason::no_number &&
      describe_frequency(second).replaced == ReplacementReason::no_number) {
    add(Severity::warning, line,
        std::string(head) + "neither " + shown_text(first) + " nor " + shown_text(second) +
            " holds a number: both frequencies are replaced by " +
            frequency_text(report.first_code) + "; a comment begins with \";\"");
    return;
  }
  check_frequency(report, 1, first);
  check_frequency(report, 2, second);
}

void FieldWatcher::check_frequency(const FieldReport& report, int number, const std::string& text) {
  const FrequencyReading reading = describe_frequency(text);
  char head[48];
  std::snprintf(head, sizeof head, "channel %d, %s frequency ", report.channel, ordinal(number));
  if (reading.replaced != ReplacementReason::none) {
    std::string warning = head + shown_text(text) + " is replaced by " +
                          frequency_text(reading.code) + ": " +
                          replacement_reason_text(text, reading);
    if (const auto meant = probable_meaning(text)) {
      warning += "; for " + megahertz_text(describe_frequency(*meant).kilohertz) + " write " +
                 shown_text(*meant);
    }
    add(Severity::warning, report.where.line, std::move(warning));
    return;
  }
  const double offset = raster_offset_khz(reading);
  if (std::abs(offset) > raster_tolerance_khz) {
    char moved[96];
    std::snprintf(moved, sizeof moved, "the radio tunes %s, %.10g kHz %s",
                  megahertz_text(frequency_of_code(reading.code)).c_str(), std::abs(offset),
                  offset < 0 ? "lower" : "higher");
    add(Severity::warning, report.where.line,
        head + shown_text(text) + " (" + megahertz_text(reading.kilohertz) +
            ") lies off the 12.5 kHz channel raster: " + moved);
  }
}

}  // namespace chprg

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

}  // namespace

void FieldWatcher::add(Severity severity, std::uint64_t line, std::string_view reason,
                       std::string text) {
  // What the pieces of a line of decimal commas become is told by the one
  // warning about the line.
  if (line == decimal_comma_line_ && reason != "decimal_comma") return;
  flush_comments();
  sink_.finding({line, severity, reason, std::move(text)});
}

void FieldWatcher::note(const FieldNote& note) {
  flush_comments();
  sink_.field(note);
}

void FieldWatcher::flush_comments() {
  if (!comments_) return;
  const FieldNote run = *std::exchange(comments_, std::nullopt);
  sink_.field(run);
}

void FieldWatcher::field_read(const FieldReport& read) {
  // Lone LFs in front of the text join nothing: the field's text starts
  // behind them.
  FieldReport report = read;
  const auto lone = survey_.lone_line_feeds(report.where.offset, file_.position().offset);
  for (std::size_t k = 0; k < lone.size() && lone[k].offset == read.where.offset + k; ++k) {
    report.where = {lone[k].offset + 1, lone[k].line + 1};
  }
  // A lone number is settled by this field unless this one is skipped on
  // the same line, behind a comma.
  const bool skipped =
      report.fate == FieldFate::too_short || report.fate == FieldFate::too_few_words;
  if (lone_number_ && !(skipped && lone_number_->line == report.where.line)) flush_lone_number();

  check_line_ends(report);
  check_spreadsheet_text(report);
  switch (report.fate) {
    case FieldFate::comment:
      if (comments_) {
        comments_->last_line = report.where.line;
        ++comments_->comments;
      } else {
        FieldNote run;
        run.where = report.where;
        run.fate = FieldFate::comment;
        run.last_line = report.where.line;
        run.comments = 1;
        comments_ = run;
      }
      break;
    case FieldFate::too_short:
    case FieldFate::too_few_words:
      check_skipped(report);
      break;
    case FieldFate::channel:
      check_channel(report);
      break;
  }
  survey_.forget_before(file_.position().offset);
  survey_.forget_lines_before(report.where.line);
}

void FieldWatcher::check_spreadsheet_text(const FieldReport& report) {
  if (report.where.offset == 0 && survey_.begins_with_byte_order_mark()) {
    add(Severity::warning, report.where.line, "byte_order_mark",
        "the file begins with a UTF-8 byte order mark (the bytes EF BB BF), which the programs "
        "read as the characters " +
            shown_text(report.value.substr(0, 3)) +
            " in front of the first field; save it as plain text (ANSI, ASCII, or UTF-8 without "
            "a byte order mark)");
  }
  const std::uint64_t line = report.where.line;
  if (line == decimal_comma_line_) return;
  const std::optional<std::string> with_points = survey_.decimal_comma_line(line);
  if (!with_points) return;
  decimal_comma_line_ = line;
  add(Severity::warning, line, "decimal_comma",
      "the frequencies are written with decimal commas, and a comma ends a field: the programs "
      "do not read this line as a channel but as the pieces between its commas; write points: " +
          shown_text(*with_points));
}

void FieldWatcher::finish() {
  flush_lone_number();
  flush_comments();
}

void FieldWatcher::check_line_ends(const FieldReport& report) {
  // Only a quoted field keeps its LFs; its lines do not run together.
  if (report.value.find('\n') != std::string_view::npos) return;
  // A LF that is the field's last byte joins nothing.
  const std::uint64_t end = file_.position().offset;
  const auto lone = survey_.lone_line_feeds(report.where.offset, end == 0 ? 0 : end - 1);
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
  add(Severity::warning, report.where.line, "lf_line_ends", std::move(text));
}

void FieldWatcher::check_skipped(const FieldReport& report) {
  const std::uint64_t line = report.where.line;
  if (report.value.empty()) {  // an empty line, a line of blanks, two commas
    flush_lone_number();
    return;
  }
  const std::string shown = shown_text(report.value);
  const bool too_short = report.fate == FieldFate::too_short;
  FieldNote skipped;
  skipped.where = report.where;
  skipped.fate = report.fate;
  skipped.value = report.value;
  note(skipped);

  if (!too_short && looks_tab_separated(report.value)) {
    flush_lone_number();
    add(Severity::warning, line, "tab_separated",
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
    add(Severity::warning, line, "comma_split",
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
  add(Severity::warning, lone.line, "lone_frequency",
      lone.too_short
          ? lone.shown + " is skipped: a field of fewer than 5 characters is never a channel"
          : lone.shown +
                " is skipped: a channel needs two frequencies on one line, separated by a "
                "space");
}

void FieldWatcher::check_channel(const FieldReport& report) {
  channels_stored_ = report.channel;
  const std::uint64_t line = report.where.line;
  const std::string& first = report.words->word(1);
  const std::string& second = report.words->word(2);
  FieldNote channel;
  channel.where = report.where;
  channel.fate = FieldFate::channel;
  channel.value = report.value;
  channel.channel = report.channel;
  channel.first = {first, describe_frequency(first)};
  channel.second = {second, describe_frequency(second)};
  channel.words_ignored = report.words->count > 2;
  note(channel);

  if (channel.first.reading.replaced == ReplacementReason::no_number &&
      channel.second.reading.replaced == ReplacementReason::no_number) {
    char head[32];
    std::snprintf(head, sizeof head, "channel %d: ", report.channel);
    add(Severity::warning, line, "no_numbers",
        std::string(head) + "neither " + shown_text(first) + " nor " + shown_text(second) +
            " holds a number: both frequencies are replaced by " +
            coded_frequency_text(report.first_code) + "; a comment begins with \";\"");
    return;
  }
  check_frequency(report, 1, channel.first);
  check_frequency(report, 2, channel.second);
}

void FieldWatcher::check_frequency(const FieldReport& report, int number,
                                   const FrequencyNote& frequency) {
  const FrequencyReading& reading = frequency.reading;
  const std::string_view text = frequency.text;
  char head[48];
  std::snprintf(head, sizeof head, "channel %d, %s frequency ", report.channel, ordinal(number));
  if (reading.replaced != ReplacementReason::none) {
    std::string warning = head + shown_text(text) + " is replaced by " +
                          coded_frequency_text(reading.code) + ": " +
                          replacement_reason_text(text, reading);
    if (const auto meant = probable_meaning(text)) {
      warning += "; for " + megahertz_text(describe_frequency(*meant).kilohertz) + " write " +
                 shown_text(*meant);
    }
    add(Severity::warning, report.where.line, "replaced", std::move(warning));
    return;
  }
  const double offset = raster_offset_khz(reading);
  if (std::abs(offset) > raster_tolerance_khz) {
    char moved[96];
    std::snprintf(moved, sizeof moved, "the radio tunes %s, %.10g kHz %s",
                  megahertz_text(frequency_of_code(reading.code)).c_str(), std::abs(offset),
                  offset < 0 ? "lower" : "higher");
    add(Severity::warning, report.where.line, "off_raster",
        head + shown_text(text) + " (" + megahertz_text(reading.kilohertz) +
            ") lies off the 12.5 kHz channel raster: " + moved);
  }
}

}  // namespace chprg

#include "session/channel_file_notes.h"

#include "channels/field_doubt.h"
#include "channels/frequency_code.h"

#include <algorithm>

namespace chprg {

void ChannelFileNotes::field_read(const FieldReport& report) {
  // A field ends at a CR; one that spans more lines had LFs alone between
  // them, which the reader drops. A quoted field keeps its LFs.
  const std::uint64_t last_line = report.end.line;
  if (run_together_first_ == 0 && report.value.find('\n') == std::string_view::npos &&
      last_line > report.where.line + 1 && !report.value.empty()) {
    run_together_first_ = report.where.line;
    run_together_last_ = last_line - 1;
  }
  note_spreadsheet_text(report);
  switch (report.fate) {
    case FieldFate::comment:
      return;
    case FieldFate::too_short:
    case FieldFate::too_few_words:
      if (holds_number(first_part(report.value)) || looks_tab_separated(report.value)) {
        note_ignored(report.where.line, report.value);
      }
      return;
    case FieldFate::channel:
      channels_ = report.channel;
      for (int word = 1; word <= 2; ++word) {
        const std::string& text = report.words->word(word);
        if (describe_frequency(text).replaced != ReplacementReason::none) {
          note_replaced(report.where.line, text);
        }
      }
      for (int word = 3; word <= report.words->count; ++word) {
        note_ignored(report.where.line, report.words->word(word));
      }
      return;
  }
}

void ChannelFileNotes::note_spreadsheet_text(const FieldReport& report) {
  if (report.where.offset == 0 && report.value.starts_with(byte_order_mark)) {
    byte_order_mark_ = true;
  }
  if (decimal_comma_line_ != 0 && decimal_comma_line_ != report.where.line) return;
  // Enough of a line to judge it, as the checker does.
  constexpr std::size_t judged_length = 96;
  if (report.where.line != line_) {
    line_ = report.where.line;
    line_text_.clear();
  } else {
    line_text_ += ',';
  }
  line_text_.append(
      report.value.substr(0, judged_length - std::min(judged_length, line_text_.size())));
  // The line is judged again as each field adds to it: its first fields
  // alone may look like a channel already.
  if (const auto fixed = with_decimal_points(line_text_)) {
    decimal_comma_line_ = line_;
    decimal_comma_fix_ = *fixed;
  }
}

void ChannelFileNotes::note_replaced(std::uint64_t line, const std::string& text) {
  if (replaced_++ != 0) return;
  first_replaced_line_ = line;
  first_replaced_text_ = text;
  replacement_code_ = describe_frequency(text).code;
}

void ChannelFileNotes::note_ignored(std::uint64_t line, std::string_view text) {
  if (ignored_++ != 0) return;
  first_ignored_line_ = line;
  first_ignored_text_ = text;
}

}  // namespace chprg

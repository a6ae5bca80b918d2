#include "session/channel_file_notes.h"

#include "channels/field_doubt.h"
#include "channels/frequency_code.h"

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

// Watching the programs' reader go through the fields of a channel file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "channels/channel_reader.h"
#include "tools/check/byte_survey.h"
#include "tools/check/channel_file_check.h"

namespace chprg {

/// Turns each field that read_channels() deals with into notes and
/// findings for `sink`, in file order: what it became, and a warning where
/// its writer probably meant something else (a frequency replaced or moved
/// to the raster, two frequencies split by a comma or a TAB, lines run
/// together by LF-only line ends, a byte order mark, decimal commas).
/// Comments are counted in runs, not kept.
class FieldWatcher : public FieldObserver {
 public:
  FieldWatcher(const ChannelFile& file, ByteSurvey& survey, CheckSink& sink)
      : file_(file), survey_(survey), sink_(sink) {}

  void field_starts(FilePosition where) override { current_ = where; }
  void field_read(const FieldReport& report) override;

  /// Reports what is still held back; call once reading has ended.
  void finish();

  int channels_stored() const { return channels_stored_; }
  /// Where the field now being read began.
  FilePosition current_field() const { return current_; }

 private:
  // A skipped field that holds a number, held back until the next field
  // tells whether a comma split it from a second one.
  struct LoneNumber {
    std::uint64_t line = 0;
    std::string shown;
    bool too_short = false;
  };

  void add(Severity severity, std::uint64_t line, std::string_view reason, std::string text);
  void note(const FieldNote& note);
  void check_line_ends(const FieldReport& report);
  void check_spreadsheet_text(const FieldReport& report);
  void check_skipped(const FieldReport& report);
  void check_channel(const FieldReport& report);
  void check_frequency(const FieldReport& report, int number, const FrequencyNote& frequency);
  void flush_comments();
  void flush_lone_number();

  const ChannelFile& file_;
  ByteSurvey& survey_;
  CheckSink& sink_;
  FilePosition current_;
  int channels_stored_ = 0;
  bool line_end_hint_given_ = false;
  std::optional<LoneNumber> lone_number_;
  std::optional<FieldNote> comments_;     // the run of comments not yet noted
  std::uint64_t decimal_comma_line_ = 0;  // the line told to have decimal commas
};

}  // namespace chprg

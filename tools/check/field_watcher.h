// Watching the programs' reader go through the fields of a channel file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channels/channel_reader.h"
#include "tools/check/channel_file_check.h"
#include "tools/check/line_end_tap.h"

namespace chprg {

/// Turns each field that read_channels() deals with into findings: what it
/// became, and a warning where its writer probably meant something else (a
/// frequency replaced or moved to the raster, two frequencies split by a
/// comma or a TAB, lines run together by LF-only line ends).
class FieldWatcher : public FieldObserver {
 public:
  FieldWatcher(const ChannelFile& file, const LineEndRecord& line_ends,
               std::vector<Finding>& findings)
      : file_(file), line_ends_(line_ends), findings_(findings) {}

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

  void add(Severity severity, std::uint64_t line, std::string text);
  void check_line_ends(const FieldReport& report);
  void check_skipped(const FieldReport& report);
  void check_channel(const FieldReport& report);
  void check_frequency(const FieldReport& report, int number, const std::string& text);
  void flush_lone_number();

  const ChannelFile& file_;
  const LineEndRecord& line_ends_;
  std::vector<Finding>& findings_;
  FilePosition current_;
  int channels_stored_ = 0;
  bool line_end_hint_given_ = false;
  std::optional<LoneNumber> lone_number_;
};

}  // namespace chprg

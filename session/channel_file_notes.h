// What the programs replace or ignore in a channel file, noted while they
// read it, for the operator's one warning line before the transfer.
#pragma once

#include <cstdint>
#include <string>

#include "channels/channel_reader.h"
#include "channels/frequency_code_type.h"

namespace chprg {

class ChannelFileNotes : public FieldObserver {
 public:
  void field_read(const FieldReport& report) override;

  int channels() const { return channels_; }
  bool any_doubt() const {
    return replaced_ != 0 || ignored_ != 0 || run_together_first_ != 0 || byte_order_mark_ ||
           decimal_comma_line_ != 0;
  }

  /// Frequencies replaced by the replacement frequency, with the first one.
  int replaced() const { return replaced_; }
  std::uint64_t first_replaced_line() const { return first_replaced_line_; }
  const std::string& first_replaced_text() const { return first_replaced_text_; }
  FrequencyCode replacement_code() const { return replacement_code_; }

  /// Texts that hold a number yet make no channel, and words behind the
  /// second of a channel, with the first one.
  int ignored() const { return ignored_; }
  std::uint64_t first_ignored_line() const { return first_ignored_line_; }
  const std::string& first_ignored_text() const { return first_ignored_text_; }

  /// The first lines that LF line ends ran together into one field; 0 when
  /// there are none.
  std::uint64_t run_together_first() const { return run_together_first_; }
  std::uint64_t run_together_last() const { return run_together_last_; }

  /// The file begins with a UTF-8 byte order mark, read as text of its
  /// first field.
  bool begins_with_byte_order_mark() const { return byte_order_mark_; }
  /// The first line that writes its frequencies with decimal commas, split
  /// into fields at each; 0 when there is none. With the line as it is to
  /// be written ("434.500 434.500").
  std::uint64_t decimal_comma_line() const { return decimal_comma_line_; }
  const std::string& decimal_comma_fix() const { return decimal_comma_fix_; }

 private:
  void note_spreadsheet_text(const FieldReport& report);
  void note_replaced(std::uint64_t line, const std::string& text);
  void note_ignored(std::uint64_t line, std::string_view text);

  int channels_ = 0;
  int replaced_ = 0;
  std::uint64_t first_replaced_line_ = 0;
  std::string first_replaced_text_;
  FrequencyCode replacement_code_ = 0;
  int ignored_ = 0;
  std::uint64_t first_ignored_line_ = 0;
  std::string first_ignored_text_;
  std::uint64_t run_together_first_ = 0;
  std::uint64_t run_together_last_ = 0;
  bool byte_order_mark_ = false;
  // The start of the line now read, its fields joined by the commas that
  // ended them.
  std::uint64_t line_ = 0;
  std::string line_text_;
  std::uint64_t decimal_comma_line_ = 0;
  std::string decimal_comma_fix_;
};

}  // namespace chprg

// Reading the channels of the channel file into the memory image.
#pragma once

#include <string_view>

#include "channels/channel_file.h"
#include "channels/frequency_code_type.h"
#include "channels/image_buffer.h"
#include "channels/word_splitter.h"

namespace chprg {

/// What became of one field.
enum class FieldFate {
  comment,        // its value begins with ";"
  too_short,      // fewer than 5 characters
  too_few_words,  // fewer than two words
  channel,        // stored as the next channel
};

struct FieldReport {
  FilePosition where;  // where the field's first byte stood
  FilePosition end;    // where the byte after it stands
  std::string_view value;
  FieldFate fate = FieldFate::comment;
  int channel = 0;               // for a channel: 1 to 8
  FrequencyCode first_code = 0;  // for a channel: the codes stored
  FrequencyCode second_code = 0;
  const WordList* words = nullptr;  // the split, for too_few_words and channel
};

/// Learns what read_channels() does with each field; it cannot change it.
class FieldObserver {
 public:
  virtual ~FieldObserver() = default;
  /// A field is about to be read from `where`; if the run ends before
  /// field_read(), this is the field that ended it.
  virtual void field_starts(FilePosition where) { static_cast<void>(where); }
  /// The field has been read and dealt with.
  virtual void field_read(const FieldReport& report) = 0;
};

/// Reads fields of `file` and stores each that names two frequencies as the
/// next channel of `image`, `radio`'s, until the end of data or right after
/// its last channel (the eighth); then not another byte is read. Each field that passes the first
/// tests is split into `words`. Fails as read_field() and
/// encode_frequency() do; the channels stored before stay stored.
void read_channels(ChannelFile& file, ImageBuffer& image, WordList& words,
                   FieldObserver* observer = nullptr, const RadioModel& radio = radio_4261);

}  // namespace chprg

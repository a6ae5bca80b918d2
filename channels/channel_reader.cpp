#include "channels/channel_reader.h"

#include <string>

#include "channels/frequency_code.h"

namespace chprg {
namespace {

constexpr std::size_t shortest_channel_field = 5;

}  // namespace

void read_channels(ChannelFile& file, ImageBuffer& image, WordList& words, FieldObserver* observer,
                   const RadioModel& radio) {
  int channel = 1;
  std::string value;
  while (!at_end(file)) {
    const FilePosition where = file.position();
    if (observer) observer->field_starts(where);
    read_field(file, value);
    FieldReport report{where, file.position(), value};
    if (!value.empty() && value.front() == ';') {
      report.fate = FieldFate::comment;
    } else if (value.size() < shortest_channel_field) {
      report.fate = FieldFate::too_short;
    } else {
      split_words(value, words);
      report.words = &words;
      if (words.count < 2) {
        report.fate = FieldFate::too_few_words;
      } else {
        const FrequencyCode first_code = encode_frequency(words.word(1));
        const FrequencyCode second_code = encode_frequency(words.word(2));
        put_channel(image, channel, first_code, second_code, radio);
        report.fate = FieldFate::channel;
        report.channel = channel;
        report.first_code = first_code;
        report.second_code = second_code;
        ++channel;
      }
    }
    if (observer) observer->field_read(report);
    if (channel > radio.channel_count) return;  // not another byte after the last
  }
}

}  // namespace chprg

#include "tools/check/unread_channels.h"

#include <string>

#include "channels/channel_reader.h"
#include "channels/shown_text.h"
#include "errors/error_number.h"
#include "errors/run_time_error.h"

namespace chprg {
namespace {

class UnreadChannelWatcher : public FieldObserver {
 public:
  explicit UnreadChannelWatcher(CheckSink& sink) : sink_(sink) {}

  void field_starts(FilePosition where) override { current_ = where; }
  void field_read(const FieldReport& report) override {
    if (report.fate == FieldFate::channel) unread_channel(report.where.line, report.value);
  }
  /// The field now being read would have been a channel, had it been read.
  void unread_channel(std::uint64_t line, std::string_view value) {
    ++unread_;
    sink_.finding({line, Severity::warning, "never_read",
                   "never read: " + (value.empty() ? "the field" : shown_text(value)) +
                       " would be channel " + std::to_string(channel_count + unread_) +
                       ", but the radio holds eight channels and the programs read no "
                       "further than the eighth"});
  }
  FilePosition current_field() const { return current_; }

 private:
  CheckSink& sink_;
  FilePosition current_;
  int unread_ = 0;
};

}  // namespace

void report_unread_channels(ChannelFile& file, CheckSink& sink) {
  UnreadChannelWatcher watcher(sink);
  for (;;) {
    try {
      while (!at_end(file)) {
        ImageBuffer scratch = create_image();
        WordList words;
        read_channels(file, scratch, words, &watcher);
      }
      return;
    } catch (const RunTimeError& error) {
      // The frequency coder fails only after the whole field was read: the
      // reading can go on behind it.
      if (error.number() != error_number::overflow &&
          error.number() != error_number::type_mismatch) {
        return;
      }
      watcher.unread_channel(watcher.current_field().line, {});
    }
  }
}

}  // namespace chprg

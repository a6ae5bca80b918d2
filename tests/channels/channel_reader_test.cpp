/*
 * Feeds scripted bytes through read_channels and checks which channels end up in the image, which
 * error ends the reading and how far the file was read. The read_from helpers turn a thrown
 * RunTimeError into a number in Outcome, next to the image as it stood at that moment, so a test
 * can check both the error and the channels stored before it. expect_channels then compares every
 * channel slot of the image with a list of frequency texts. Recorder gathers the observer calls,
 * whose order and positions the last two tests check.
 */
#include "channels/channel_reader.h"

#include <gtest/gtest.h>

#include "channels/frequency_code.h"
#include "errors/run_time_error.h"
#include "tests/support/scripted_file.h"

namespace chprg {
namespace {

using testing::ScriptedFile;

struct Channel {
  std::string first;  // the two frequency texts it was made of
  std::string second;
};

// Keeps starts and reports in separate lists because a field that ends the reading has a start but
// no report. Up to that point, index i in both lists means the same field.
class Recorder : public FieldObserver {
 public:
  void field_starts(FilePosition where) override { started.push_back(where); }
  void field_read(const FieldReport& report) override {
    // The value is stored as a string of its own, so it can still be compared after the reading is
    // over.
    reports.push_back({report.where, std::string(report.value), report.fate, report.channel});
  }
  struct Seen {
    FilePosition where;
    std::string value;
    FieldFate fate;
    // The expected rows below use 0 for a field that made no channel, and otherwise the channel's
    // number counted from 1.
    int channel;
  };
  std::vector<FilePosition> started;
  std::vector<Seen> reports;
};

struct Outcome {
  ImageBuffer image = create_image();
  int error = 0;
  std::size_t offset_read = 0;  // how far into the file reads got
};

Outcome read_from(std::unique_ptr<ScriptedFile> source, FieldObserver* observer = nullptr) {
  Outcome outcome;
  // Taken before the move, which leaves source null. It is used only while file is still in scope.
  ScriptedFile* bytes = source.get();
  // With single-byte refills the offset tells how much was really consumed, so a test can compare
  // it exactly with the length of the text.
  ChannelFile file(std::move(source), false, "", "", 1);  // a byte per refill: no read-ahead
  WordList words;
  try {
    // The image is filled in place, so channels stored before a throw stay in the outcome. The
    // tests with an error number depend on this.
    read_channels(file, outcome.image, words, observer);
  } catch (const RunTimeError& e) {
    outcome.error = e.number();
  }
  outcome.offset_read = bytes->offset();
  return outcome;
}

Outcome read_from(std::string bytes, FieldObserver* observer = nullptr) {
  return read_from(std::make_unique<ScriptedFile>(std::move(bytes)), observer);
}

// Compares codes, not texts: the expected texts go through encode_frequency as well, so a text
// outside the band is expected as its replacement code. An ASSERT that fails here leaves only this
// helper, and the calling test goes on.
void expect_channels(const ImageBuffer& image, const std::vector<Channel>& channels) {
  for (int n = 1; n <= channel_count; ++n) {
    SCOPED_TRACE("channel " + std::to_string(n));
    const std::optional<ChannelRecord> record = read_channel(image, n);
    // Slots past the end of the list must be empty, so a channel too many fails just as a missing
    // one does.
    if (n > static_cast<int>(channels.size())) {
      EXPECT_FALSE(record.has_value());
      continue;
    }
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->first_code, encode_frequency(channels[n - 1].first));
    EXPECT_EQ(record->second_code, encode_frequency(channels[n - 1].second));
  }
  EXPECT_TRUE(image_frame_is_intact(image));
}

std::string channel_lines(int count, const char* line_end = "\r\n") {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    text += "435." + std::to_string(100 + n * 25) + " 435." + std::to_string(300 + n * 25);
    text += line_end;
  }
  return text;
}

// Must use the same formulas as channel_lines, since the tests expect these channels from its
// text.
std::vector<Channel> first_channels(int count) {
  std::vector<Channel> channels;
  for (int n = 1; n <= count; ++n) {
    channels.push_back(
        {"435." + std::to_string(100 + n * 25), "435." + std::to_string(300 + n * 25)});
  }
  return channels;
}

TEST(ChannelReader, TakesTheFieldsThatNameTwoFrequencies) {
  // In the LF-only row the line feed vanishes without separating words, so "435.225" and "435.150"
  // join into one second word and "435.250" becomes an ignored third. In the last row 1E39 fits a
  // double but not a single, hence error 6; the valid line behind it is never stored. The 0x1A
  // literal is split because the digits after it would otherwise be taken into the hex escape.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<Channel> channels;
    int error = 0;
  } rows[] = {
      {"empty file", "", {}},
      {"0x1A first",
       "\x1A"
       "435.125 435.225\r\n",
       {}},
      {"comments only", ";435.125 435.225\r\n  \t;435.125 435.225\r\n", {}},
      {"the text behind a comment's comma is a field",
       ";comment,435.125 435.225\r\n",
       {{"435.125", "435.225"}}},
      {"two texts split by a comma", "435.125 , 435.225\r\n", {}},
      {"two texts split by a TAB", "435.125\t435.225\r\n", {}},
      {"four characters, two words", "1 23\r\n", {}},
      {"five characters, two words", "1 234\r\n", {{"1", "234"}}},
      {"three characters padded with blanks", "  1 2    \r\n", {}},
      {"words beyond the second",
       "435.125 435.225 x y z 1 2 3 4 5 6 7\r\n",
       {{"435.125", "435.225"}}},
      {"empty lines and lines of blanks", "\r\n    \r\n435.125 435.225", {{"435.125", "435.225"}}},
      {"LF-only lines make one field",
       "435.125 435.225\n435.150 435.250\n",
       {{"435.125", "435.225435.150"}}},
      {"LF-only lines behind a comment", ";x\n435.125 435.225\n", {}},
      {"a quoted field", "\" 435.125   435.225 \"\r\n", {{"435.125", "435.225"}}},
      {"blanks alone at the end", "435.125 435.225\r\n   ", {{"435.125", "435.225"}}, 62},
      {"a text too large stops the reading",
       "435.125 435.225\r\n1E39 435.225\r\n435.150 435.250\r\n",
       {{"435.125", "435.225"}},
       6},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Outcome outcome = read_from(row.bytes);
    EXPECT_EQ(outcome.error, row.error);
    expect_channels(outcome.image, row.channels);
  }
}

TEST(ChannelReader, StoresTheCodesOfTheFirstTwoWords) {
  const Outcome outcome = read_from("435.125 435.225\r\n");
  // The codes count down from 0xBFFF in steps of 12.5 kHz from 430 MHz, high byte first. 435.125
  // is 410 steps up, giving 0xBE65, and 435.225 is 418 steps, giving 0xBE5D.
  const std::uint8_t record[] = {0xBE, 0x65, 0xBE, 0x5D, 0x3F, 0x3F};
  EXPECT_TRUE(std::equal(std::begin(record), std::end(record), outcome.image.bytes.begin() + 20));
}

TEST(ChannelReader, StopsRightAfterTheEighthChannel) {
  const std::string eight = channel_lines(8);
  for (const char* tail : {"", "435.900 435.950\r\n", "\r\n"}) {
    SCOPED_TRACE(std::string("tail '") + tail + "'");
    const Outcome outcome = read_from(eight + tail);
    EXPECT_EQ(outcome.error, 0);
    expect_channels(outcome.image, first_channels(8));
    EXPECT_EQ(outcome.offset_read, eight.size());  // not another byte
  }
  // Nothing behind the eighth channel's line end is read, so damage there
  // (or an unreadable tail after 0x1A) costs nothing.
  const struct {
    const char* what;
    std::string text;
    // Offset of the first damaged byte. In the 0x1A row three lines take 51 bytes and the mark
    // sits at offset 51, so damage starts at 52 and the mark itself can still be read.
    std::size_t damaged_from;
    int channels;
  } damaged[] = {
      {"a ninth line", channel_lines(9), eight.size(), 8},
      {"text behind the eighth", eight + "more text", eight.size(), 8},
      {"a tail behind 0x1A", channel_lines(3) + "\x1A" + "tail", channel_lines(3).size() + 1, 3},
  };
  for (const auto& row : damaged) {
    SCOPED_TRACE(row.what);
    auto source = std::make_unique<ScriptedFile>(row.text);
    source->damaged_from(row.damaged_from);
    const Outcome outcome = read_from(std::move(source));
    EXPECT_EQ(outcome.error, 0);
    expect_channels(outcome.image, first_channels(row.channels));
  }
}

TEST(ChannelReader, DamageBeforeTheEighthChannelEndsTheReading) {
  const std::string text = channel_lines(9);
  auto source = std::make_unique<ScriptedFile>(text);
  // 3 * 17 + 4 = 55, while the fourth line starts at 51. The three complete lines before it must
  // survive error 57.
  source->damaged_from(channel_lines(3).size() + 4);  // inside the fourth line
  const Outcome outcome = read_from(std::move(source));
  EXPECT_EQ(outcome.error, 57);
  expect_channels(outcome.image, first_channels(3));
}

TEST(ChannelReader, TellsTheObserverEachFieldsFate) {
  Recorder recorder;
  const Outcome outcome =
      read_from(";plan\r\n435.125 435.225\r\nab\r\n435.150,435.250 435.275\r\n", &recorder);
  ASSERT_EQ(outcome.error, 0);
  // Has to stop the test on a mismatch, because the loop below uses the report index on the five
  // expected rows.
  ASSERT_EQ(recorder.reports.size(), 5u);
  const struct {
    FilePosition where;
    const char* value;
    FieldFate fate;
    int channel;
  } expected[] = {
      {{0, 1}, ";plan", FieldFate::comment, 0},
      {{7, 2}, "435.125 435.225", FieldFate::channel, 1},
      {{24, 3}, "ab", FieldFate::too_short, 0},
      {{28, 4}, "435.150", FieldFate::too_few_words, 0},
      {{36, 4}, "435.250 435.275", FieldFate::channel, 2},
  };
  for (std::size_t i = 0; i < recorder.reports.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorder.started[i], expected[i].where);
    EXPECT_EQ(recorder.reports[i].where, expected[i].where);
    EXPECT_EQ(recorder.reports[i].value, expected[i].value);
    EXPECT_EQ(recorder.reports[i].fate, expected[i].fate);
    EXPECT_EQ(recorder.reports[i].channel, expected[i].channel);
  }
  // The observer changes nothing.
  EXPECT_EQ(outcome.image.bytes,
            read_from(";plan\r\n435.125 435.225\r\nab\r\n435.150,435.250 435.275\r\n").image.bytes);
}

TEST(ChannelReader, TheObserverKnowsTheFieldThatEndedTheRun) {
  Recorder recorder;
  const Outcome outcome = read_from("435.125 435.225\r\n1E39 1\r\n", &recorder);
  EXPECT_EQ(outcome.error, 6);
  ASSERT_EQ(recorder.started.size(), 2u);
  EXPECT_EQ(recorder.reports.size(), 1u);
  EXPECT_EQ(recorder.started[1], (FilePosition{17, 2}));
}

}  // namespace
}  // namespace chprg

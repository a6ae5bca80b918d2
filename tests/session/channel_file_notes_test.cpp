// What the programs note for the operator's warning line while they read a
// channel file that a spreadsheet saved: a byte order mark, decimal commas.
#include "session/channel_file_notes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "channels/channel_reader.h"
#include "channels/image_buffer.h"
#include "errors/run_time_error.h"
#include "tests/support/scripted_file.h"

namespace chprg {
namespace {

ChannelFileNotes notes_of(std::string bytes) {
  ChannelFile file(std::make_unique<testing::ScriptedFile>(std::move(bytes)), false, "", "");
  ImageBuffer image = create_image();
  WordList words;
  ChannelFileNotes notes;
  read_channels(file, image, words, &notes);
  return notes;
}

TEST(ChannelFileNotes, ASpreadsheetsByteOrderMarkAndDecimalCommasAreNoted) {
  const struct {
    const char* what;
    std::string file;
    bool byte_order_mark;
    std::uint64_t comma_line;
    std::string fix;
  } cases[] = {
      {"a clean file", "435.125 435.225\r\n438.650 431.050\r\n", false, 0, ""},
      {"a byte order mark",
       "\xEF\xBB\xBF"
       "435.125 435.225\r\n",
       true, 0, ""},
      {"decimal commas on the second line, the first such line told",
       "435.125 435.225\r\n434,500 434,500\r\n439,9875 435012,5\r\n", false, 2, "434.500 434.500"},
      {"a comma between two frequencies is no decimal comma", "435.125,435.225\r\n", false, 0, ""},
      {"a byte order mark in front of decimal commas", "\xEF\xBB\xBF;x\r\n434,5 434,5\r\n", true, 2,
       "434.500 434.500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChannelFileNotes notes = notes_of(c.file);
    EXPECT_EQ(notes.begins_with_byte_order_mark(), c.byte_order_mark);
    EXPECT_EQ(notes.decimal_comma_line(), c.comma_line);
    EXPECT_EQ(notes.decimal_comma_fix(), c.fix);
    EXPECT_EQ(notes.any_doubt(), c.byte_order_mark || c.comma_line != 0 || notes.replaced() != 0 ||
                                     notes.ignored() != 0);
  }
}

}  // namespace
}  // namespace chprg

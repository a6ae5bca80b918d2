#include "studio/channel_grid.h"

#include <gtest/gtest.h>

#include <string>

#include "studio/code_point_bytes.h"
#include "studio/working_folder.h"

namespace chprg {
namespace {

ChannelGrid grid_of(std::initializer_list<GridRow> rows) {
  ChannelGrid grid;
  std::size_t i = 0;
  for (const GridRow& row : rows) grid[i++] = row;
  return grid;
}

TEST(ChannelGrid, EachInputIsJudgedAsTheProgramsReadIt) {
  const struct {
    const char* what;
    GridRow row;
    bool first_invalid;
    bool second_invalid;
    bool saveable;
    const char* said;  // in the first field's description
  } rows[] = {
      {"two good frequencies",
       {"435.125", "435.225", "repeater"},
       false,
       false,
       true,
       "stored as 435.125 MHz (0xBE65)"},
      {"kHz", {"435125", "435225", ""}, false, false, true, "0xBE65"},
      {"a short MHz text is replaced",
       {"435.1", "435.225", ""},
       true,
       false,
       true,
       "replaced by 435.000 MHz"},
      {"below the band", {"429.000", "435.225", ""}, true, false, true, "below the band"},
      {"no number", {"abc", "def", ""}, true, true, true, "holds a number"},
      {"one frequency is no channel", {"435.125", "", ""}, false, true, false, ""},
      {"a space splits the word", {"435 125", "435.225", ""}, true, false, false, "space"},
      {"a comma ends the field", {"435,125", "435.225", ""}, true, false, false, "comma"},
      {"a comment alone", {"", "", "note"}, true, false, false, "comment"},
      {"a short line is skipped", {"1", "2", ""}, true, true, true, "skip"},
      {"off the raster", {"435.130", "435.225", ""}, true, false, true, "raster"},
      {"a number too large stops the programs",
       {"1E99", "435.225", ""},
       true,
       true,
       false,
       "run-time error 6"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const GridCheck check = check_grid(grid_of({row.row}), {});
    EXPECT_EQ(check.rows[0].first.invalid, row.first_invalid) << check.rows[0].first.description;
    EXPECT_EQ(check.rows[0].second.invalid, row.second_invalid) << check.rows[0].second.description;
    EXPECT_EQ(check.saveable, row.saveable);
    EXPECT_NE(check.rows[0].first.description.find(row.said), std::string::npos)
        << check.rows[0].first.description;
  }
}

TEST(ChannelGrid, CommentsThatWouldStartAFieldAreRefused) {
  for (const char* comment : {"a, b", "say \"hi\"", "tab\there"}) {
    SCOPED_TRACE(comment);
    const GridCheck check = check_grid(grid_of({{"435.125", "435.225", comment}}), {});
    EXPECT_FALSE(check.saveable);
    EXPECT_FALSE(check.rows[0].comment_problem.empty());
  }
}

TEST(ChannelGrid, SavedRowsAreClosedUpBehindTheFilesComments) {
  const GridCheck check =
      check_grid(grid_of({{"435.125", "435.225", "calling"}, {}, {"438.650", "431.050", "Pécs"}}),
                 {"; my channels"});
  EXPECT_TRUE(check.saveable);
  EXPECT_EQ(check.file_text,
            "; my channels\r\n435.125 435.225 ; calling\r\n438.650 431.050 ; P\x82"
            "cs\r\n");
  ASSERT_EQ(check.notes.size(), 1u);
  EXPECT_NE(check.notes[0].find("row 3"), std::string::npos);
  EXPECT_EQ(check.rows[2].channel, 2);
  EXPECT_EQ(check.channels, 2);
  ASSERT_TRUE(check.image);

  // Read back, the file gives the same grid, closed up, and its comments.
  const LoadedGrid back = grid_from_channel_file(check.file_text);
  EXPECT_EQ(back.rows[0].first, "435.125");
  EXPECT_EQ(back.rows[0].comment, "calling");
  EXPECT_EQ(back.rows[1].second, "431.050");
  EXPECT_EQ(back.rows[1].comment, "Pécs");
  EXPECT_TRUE(back.rows[2].empty());
  ASSERT_EQ(back.preamble.size(), 1u);
  EXPECT_EQ(back.preamble[0], "; my channels");
  EXPECT_EQ(back.lines[1], 3u);
}

TEST(ChannelGrid, AFileIsReadAsTheProgramsReadIt) {
  // LF line ends run the lines together: one field, one channel.
  const LoadedGrid lf = grid_from_channel_file("435.125 435.225\n438.650 431.050\n");
  EXPECT_EQ(lf.rows[0].first, "435.125");
  EXPECT_EQ(lf.rows[0].second, "435.225438.650");
  EXPECT_TRUE(lf.rows[1].empty());
  EXPECT_FALSE(lf.notes.empty());

  // Commas split fields; the ninth channel is never read.
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "435.125 435.225,";
  const LoadedGrid many = grid_from_channel_file(nine);
  for (const GridRow& row : many.rows) EXPECT_EQ(row.second, "435.225");

  // A number too large stops the programs.
  EXPECT_TRUE(grid_from_channel_file("1E99 435.225\r\n").stops);
}

TEST(ChannelGrid, AnImageGivesTextsOfItsExactCodes) {
  const GridCheck made = check_grid(grid_of({{"435012.5", "438.650", ""}}), {});
  ASSERT_TRUE(made.image);
  const std::string bytes(reinterpret_cast<const char*>(made.image->bytes.data()),
                          made.image->bytes.size());
  const LoadedGrid loaded = grid_from_image(bytes);
  EXPECT_EQ(loaded.rows[0].first, "435012.5");
  EXPECT_EQ(loaded.rows[0].second, "438.650");
  EXPECT_TRUE(loaded.notes.empty());
  EXPECT_FALSE(grid_from_image(bytes.substr(0, 100)).notes.empty());
}

TEST(WorkingFolder, OnlyPlainNamesInTheFolder) {
  const std::filesystem::path folder = "/data/radio";
  EXPECT_EQ(file_in_folder(folder, "DEF.TXT"), folder / "DEF.TXT");
  for (const char* name : {"", ".", "..", "../x", "/etc/passwd", "sub/x", "a\\b", "C:x", "a\nb"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(file_in_folder(folder, name));
  }
}

TEST(WorkingFolder, ANameTheProgramsCannotTakeAsItIsIsSaid) {
  EXPECT_EQ(short_name_note("QDT4261.FRQ"), "");
  EXPECT_EQ(short_name_note("def.txt"), "");
  EXPECT_NE(short_name_note("Documents").find("DOCUMENT.S"), std::string::npos);
  EXPECT_NE(short_name_note("my channels.frq").find("cannot open"), std::string::npos);
}

TEST(CodePointBytes, EachByteIsOneCodePoint) {
  EXPECT_EQ(bytes_from_code_points("A\xC2\x80\xC3\xBF"), std::string("A\x80\xFF"));
  EXPECT_EQ(bytes_from_code_points(std::string("\0", 1)), std::string("\0", 1));
  EXPECT_FALSE(bytes_from_code_points("\xC4\x80"));  // U+0100
  EXPECT_FALSE(bytes_from_code_points("\xC3"));      // cut short
  EXPECT_FALSE(bytes_from_code_points("\xC3\x41"));  // no continuation
}

}  // namespace
}  // namespace chprg

#include "channels/word_splitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace chprg {
namespace {

TEST(WordSplitter, SplitsAtSpacesOnly) {
  const struct {
    const char* text;
    std::vector<std::string> words;
  } rows[] = {
      {"435.125 435.225", {"435.125", "435.225"}},
      {"   435.125     435.225   ", {"435.125", "435.225"}},  // runs of blanks
      {"435.125\t435.225", {"435.125\t435.225"}},             // a TAB joins
      {"\t435.125 ", {"\t435.125"}},                          // a leading TAB stays
      {"1 2 3 4 5 6 7 8 9 10 11 12", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {"a b c d e f g h i jjj   ", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "jjj"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    WordList list;
    split_words(row.text, list);
    ASSERT_EQ(list.count, static_cast<int>(row.words.size()));
    for (int i = 1; i <= list.count; ++i) EXPECT_EQ(list.word(i), row.words[i - 1]);
  }
}

TEST(WordSplitter, BlankTextLeavesEarlierWordsInPlace) {
  WordList list;
  split_words("DEF.TXT 2", list);
  for (const char* blank : {"", "     "}) {
    SCOPED_TRACE(std::string("'") + blank + "'");
    split_words(blank, list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.word(1), "DEF.TXT");
    EXPECT_EQ(list.word(2), "2");
  }
  split_words("X", list);  // a shorter split overwrites only up to its count
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.word(1), "X");
  EXPECT_EQ(list.word(2), "2");
}

}  // namespace
}  // namespace chprg

// Blank-separated words of a text.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace chprg {

inline constexpr int word_list_capacity = 10;

/// The words of the last split. Words above `count` keep what an earlier
/// split left there and mean nothing.
struct WordList {
  std::array<std::string, word_list_capacity> words;
  int count = 0;

  /// Word `number`, counted from 1.
  const std::string& word(int number) const { return words.at(number - 1); }
};

/// Splits `text` at spaces (0x20 only; a TAB is part of a word) into `list`:
/// the first ten maximal runs of other bytes. More words are ignored. A text
/// of spaces only sets count to 0 and leaves the words untouched.
void split_words(std::string_view text, WordList& list);

}  // namespace chprg

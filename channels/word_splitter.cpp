#include "channels/word_splitter.h"

namespace chprg {

void split_words(std::string_view text, WordList& list) {
  list.count = 0;
  std::size_t at = 0;
  while (list.count < word_list_capacity) {
    at = text.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return;
    const std::size_t end = text.find(' ', at);
    list.words[list.count] = text.substr(at, end - at);
    ++list.count;
    if (end == std::string_view::npos) return;
    at = end + 1;
  }
}

}  // namespace chprg

// JSON strings of any bytes, for the reports that scripts read: the result
// line, the checker's report, the port tool's listing and watch.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace chprg {

/// How the bytes of a text are to be read.
enum class TextBytes {
  utf8,          // host text: names, paths, messages
  code_page_437  // the programs' own texts and what was typed for them
};

/// The JSON form of the front of `text`, which it takes off `text`: a run of
/// bytes that stand for themselves, or one escape (a quote, a backslash, a
/// control character, a code page 437 character), or U+FFFD for a byte that
/// does not begin a whole, shortest-form UTF-8 sequence. The view points
/// into `text` or into `room`. Allocates nothing.
std::string_view next_json_piece(std::string_view& text, TextBytes bytes, char (&room)[8]);

/// Appends `text` as one quoted JSON string to `out`, anything with
/// append(std::string_view). The result is valid UTF-8 whatever the bytes.
template <typename Out>
void append_json_string(Out& out, std::string_view text, TextBytes bytes = TextBytes::utf8) {
  char room[8];
  out.append(std::string_view("\""));
  while (!text.empty()) out.append(next_json_piece(text, bytes, room));
  out.append(std::string_view("\""));
}

/// `text` as one quoted JSON string.
std::string json_string(std::string_view text, TextBytes bytes = TextBytes::utf8);

inline const char* json_bool(bool value) {
  return value ? "true" : "false";
}

}  // namespace chprg

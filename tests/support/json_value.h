// A strict JSON reader for tests that check what a tool writes for scripts.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace chprg::testing {

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<JsonValue> array;
  std::map<std::string, JsonValue> object;

  bool is_null() const { return kind == Kind::null; }
  /// The member of an object; throws std::out_of_range when it has none.
  const JsonValue& operator[](const std::string& name) const;
  /// The element of an array; throws std::out_of_range past its end.
  const JsonValue& operator[](std::size_t index) const;
};

/// One JSON text (RFC 8259) in UTF-8, blanks around it allowed; throws
/// std::runtime_error at the first fault, trailing text and bytes that are
/// not UTF-8 included.
JsonValue parse_json(std::string_view text);

}  // namespace chprg::testing

// A tool's command line, read one argument at a time.
#pragma once

#include <optional>
#include <string_view>

namespace chprg {

class ArgumentReader {
 public:
  ArgumentReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

  /// True while arguments remain.
  bool more() const { return next_ < argc_; }

  /// The next argument; only while more().
  std::string_view next() { return argv_[next_++]; }

  /// The argument after an option, taken; nothing when the option was last.
  std::optional<std::string_view> value() {
    if (!more()) return std::nullopt;
    return next();
  }

 private:
  int argc_;
  char** argv_;
  int next_ = 1;  // after the program's name
};

}  // namespace chprg

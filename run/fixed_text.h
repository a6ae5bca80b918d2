// Text composed in memory set aside when the run starts, so that a run that
// has run out of memory can still tell the operator why.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace chprg {

template <std::size_t Capacity>
class FixedText {
 public:
  void clear() { size_ = 0; }
  /// Appends what fits; the rest is cut off.
  FixedText& append(std::string_view text) {
    const std::size_t room = Capacity - size_;
    const std::size_t taken = text.size() < room ? text.size() : room;
    for (std::size_t i = 0; i < taken; ++i) data_[size_ + i] = text[i];
    size_ += taken;
    return *this;
  }
  FixedText& append(char c) { return append(std::string_view(&c, 1)); }
  FixedText& append_number(std::int64_t value) {
    char digits[24];
    std::size_t n = 0;
    const bool negative = value < 0;
    std::uint64_t rest = negative ? 0 - static_cast<std::uint64_t>(value) : value;
    do {
      digits[n++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    if (negative) append('-');
    while (n > 0) append(digits[--n]);
    return *this;
  }
  /// Appends `pattern` with "{0}" to "{9}" replaced by `arguments`.
  FixedText& append_pattern(std::string_view pattern,
                            std::initializer_list<std::string_view> arguments) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
          pattern[i + 1] >= '0' && pattern[i + 1] <= '9') {
        const auto index = static_cast<std::size_t>(pattern[i + 1] - '0');
        if (index < arguments.size()) append(arguments.begin()[index]);
        i += 2;
      } else {
        append(pattern[i]);
      }
    }
    return *this;
  }
  std::string_view view() const { return {data_.data(), size_}; }
  bool empty() const { return size_ == 0; }

 private:
  std::array<char, Capacity> data_{};
  std::size_t size_ = 0;
};

}  // namespace chprg

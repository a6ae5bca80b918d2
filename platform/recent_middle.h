// The usual value of a quantity that drifts: the middle one of its latest
// few values.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace chprg {

/// The latest `Window` values, oldest overwritten. Their middle one follows
/// the quantity as it drifts, and one odd value moves it little.
template <std::size_t Window>
class RecentMiddle {
 public:
  void add(std::int64_t value) { values_[seen_++ % Window] = value; }

  /// The middle one of the values kept, once at least `least` are known.
  std::optional<std::int64_t> middle(std::size_t least) const {
    const std::size_t known = std::min(seen_, Window);
    if (known < least || known == 0) return std::nullopt;
    std::array<std::int64_t, Window> sorted = values_;
    const auto middle = sorted.begin() + known / 2;
    std::nth_element(sorted.begin(), middle, sorted.begin() + known);
    return *middle;
  }

 private:
  std::array<std::int64_t, Window> values_{};
  std::size_t seen_ = 0;
};

}  // namespace chprg

#include "platform/rfc2217/expected_answers.h"

#include <algorithm>

#include "platform/rfc2217/com_port_option.h"

namespace chprg {

void ExpectedAnswers::add(std::uint8_t command, std::span<const std::uint8_t> value, Need need) {
  Expected e{command, 0, {}, need, false};
  e.size = static_cast<std::uint8_t>(std::min(value.size(), max_value));
  std::copy_n(value.begin(), e.size, e.value.begin());
  open_.push_back(e);
}

ExpectedAnswers::Outcome ExpectedAnswers::take(std::uint8_t code,
                                               std::span<const std::uint8_t> value) {
  const auto open_of_code = [&](const Expected& e) {
    return !e.answered && com_port::server_code(e.command) == code;
  };
  auto it = std::find_if(open_.begin(), open_.end(), [&](const Expected& e) {
    return open_of_code(e) && value.size() >= e.size &&
           std::equal(e.value.begin(), e.value.begin() + e.size, value.begin());
  });
  if (it != open_.end()) {
    it->answered = true;
    return Outcome::confirmed;
  }
  it = std::find_if(open_.begin(), open_.end(), open_of_code);
  if (it == open_.end()) return Outcome::unexpected;
  it->answered = true;
  return it->need == Need::confirmation ? Outcome::refused : Outcome::taken;
}

bool ExpectedAnswers::confirmations_complete() const {
  return std::all_of(open_.begin(), open_.end(),
                     [](const Expected& e) { return e.answered || e.need != Need::confirmation; });
}

bool ExpectedAnswers::all_answered() const {
  return std::all_of(open_.begin(), open_.end(), [](const Expected& e) { return e.answered; });
}

}  // namespace chprg

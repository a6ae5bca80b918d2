// The answers a COM-PORT-OPTION server owes this client, and how the
// server's answers are matched to them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace chprg {

/// Commands sent and not yet answered. An answer is matched by its code, in
/// any order: to the open command of that code that asked for the value the
/// answer carries, or else to the oldest open command of that code (some
/// servers answer SET-CONTROL with a fixed value).
class ExpectedAnswers {
 public:
  /// Longest value kept: the four bytes of SET-BAUDRATE.
  static constexpr std::size_t max_value = 4;

  enum class Need : std::uint8_t {
    confirmation,  // the server must answer with the value asked; another value is a refusal
    any_answer,    // taken when it comes, whatever it says, and never waited for by the open
  };

  /// What an answer did.
  enum class Outcome : std::uint8_t {
    unexpected,  // nothing open of its code: a notification or a late answer
    confirmed,   // a command answered with the value asked
    taken,       // a command answered with another value, where any answer will do
    refused,     // a command that needs a confirmation answered with another value
  };

  /// Notes that `command` with `value` (at most max_value bytes) was sent.
  void add(std::uint8_t command, std::span<const std::uint8_t> value, Need need);
  /// Matches the server's answer with `code` (the command's code plus 100).
  Outcome take(std::uint8_t code, std::span<const std::uint8_t> value);

  /// True when every command that needs a confirmation has it.
  bool confirmations_complete() const;
  /// True when every command sent has been answered.
  bool all_answered() const;
  void clear() { open_.clear(); }

 private:
  struct Expected {
    std::uint8_t command;
    std::uint8_t size;
    std::array<std::uint8_t, max_value> value;
    Need need;
    bool answered;
  };

  std::vector<Expected> open_;
};

}  // namespace chprg

// The Telnet options of one connection, both sides of each.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace chprg {

/// Tracks which options each side uses and answers the peer's requests.
/// A request is answered only when it changes the state of its option, so
/// two parties never answer each other's answers in a loop; an option that
/// this side did not agree to take is refused.
class OptionNegotiation {
 public:
  /// `local`: options this side uses itself when asked (DO answered WILL).
  /// `remote`: options the peer may use (WILL answered DO).
  OptionNegotiation(std::initializer_list<std::uint8_t> local,
                    std::initializer_list<std::uint8_t> remote);

  /// Offers to use `option` (WILL), unless it is in use or offered already.
  void request_local(std::uint8_t option, std::vector<std::uint8_t>& out);
  /// Asks the peer to use `option` (DO), unless it does or was asked already.
  void request_remote(std::uint8_t option, std::vector<std::uint8_t>& out);

  /// Asks for a transparent 8-bit stream: BINARY (RFC 856) and
  /// SUPPRESS-GO-AHEAD (RFC 858), each offered and asked for.
  void request_transparent_stream(std::vector<std::uint8_t>& out);

  /// Takes the peer's WILL, WONT, DO or DONT and appends the answer, if any.
  void receive(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& out);

  bool local_enabled(std::uint8_t option) const { return local_[option].state == State::yes; }
  bool remote_enabled(std::uint8_t option) const { return remote_[option].state == State::yes; }
  /// True when the peer answered this side's offer (WILL) with DONT.
  bool local_refused(std::uint8_t option) const { return local_[option].refused; }
  /// True when the peer answered this side's request (DO) with WONT.
  bool remote_refused(std::uint8_t option) const { return remote_[option].refused; }

 private:
  enum class State : std::uint8_t { no, yes, asked };
  struct Side {
    State state = State::no;
    bool accepted = false;
    bool refused = false;
  };

  static void take_yes(Side& side, std::uint8_t agree, std::uint8_t refuse, std::uint8_t option,
                       std::vector<std::uint8_t>& out);
  static void take_no(Side& side, std::uint8_t confirm, std::uint8_t option,
                      std::vector<std::uint8_t>& out);

  std::array<Side, 256> local_{};
  std::array<Side, 256> remote_{};
};

}  // namespace chprg

#include "platform/rfc2217/com_port_client_session.h"

#include <algorithm>

#include "platform/rfc2217/com_port_option.h"
#include "platform/rfc2217/telnet_codes.h"
#include "platform/rfc2217/telnet_encoder.h"

namespace chprg {
namespace {

using std::errc;
using Need = ExpectedAnswers::Need;

// Room for the open's commands and the server's replies, so that a data
// byte never has to grow the output.
constexpr std::size_t output_reserve = 1024;

void keep_earliest(std::optional<std::int64_t>& earliest, const std::optional<std::int64_t>& t) {
  if (t && (!earliest || *t < *earliest)) earliest = t;
}

bool passed(const std::optional<std::int64_t>& deadline, std::int64_t now_ns) {
  return deadline && now_ns >= *deadline;
}

}  // namespace

ComPortClientSession::ComPortClientSession(const LineSettings& settings, std::int64_t now_ns,
                                           std::int64_t open_deadline_ns)
    : settings_(settings),
      now_ns_(now_ns),
      open_deadline_ns_(open_deadline_ns),
      options_({telnet::option::binary, telnet::option::suppress_go_ahead,
                telnet::option::com_port_option},
               {telnet::option::binary, telnet::option::suppress_go_ahead,
                telnet::option::com_port_option}) {
  using namespace telnet::option;
  output_.reserve(output_reserve);
  options_.request_transparent_stream(output_);
  options_.request_local(com_port_option, output_);
}

void ComPortClientSession::receive(std::span<const std::uint8_t> bytes, std::int64_t now_ns) {
  if (lost_ != no_host_error) return;
  now_ns_ = now_ns;
  parser_.feed(bytes, *this);
  settle_open();
  advance(now_ns);
}

void ComPortClientSession::advance(std::int64_t now_ns) {
  now_ns_ = now_ns;
  if (opening() && now_ns >= open_deadline_ns_) fail(errc::timed_out);
  if (passed(question_deadline_, now_ns)) {
    question_deadline_.reset();
    questions_unanswered_ = true;
  }
  if (passed(release_deadline_, now_ns)) {
    release_deadline_.reset();
    ask_again_at_.reset();
  }
  if (passed(ask_again_at_, now_ns)) {
    ask_again_at_.reset();
    ask_modem_state(now_ns);
  }
  if (passed(close_deadline_, now_ns)) close_deadline_.reset();
}

void ComPortClientSession::connection_lost(HostError reason) {
  if (lost_ != no_host_error) return;
  lost_ = reason;
  if (failure_ == no_host_error) failure_ = reason;
  if (opening()) open_state_ = OpenState::failed;
  question_deadline_.reset();
  release_deadline_.reset();
  ask_again_at_.reset();
  close_deadline_.reset();
  output_.clear();
}

void ComPortClientSession::output_sent(std::size_t count) {
  output_.erase(output_.begin(),
                output_.begin() + static_cast<std::ptrdiff_t>(std::min(count, output_.size())));
}

std::optional<std::int64_t> ComPortClientSession::deadline() const {
  std::optional<std::int64_t> earliest;
  if (opening()) earliest = open_deadline_ns_;
  keep_earliest(earliest, question_deadline_);
  keep_earliest(earliest, release_deadline_);
  keep_earliest(earliest, ask_again_at_);
  keep_earliest(earliest, close_deadline_);
  return earliest;
}

void ComPortClientSession::send_data(std::uint8_t value) {
  if (open_state_ != OpenState::open || lost_ != no_host_error) return;
  append_data(output_, std::span<const std::uint8_t>(&value, 1));
}

void ComPortClientSession::ask_modem_state(std::int64_t now_ns) {
  if (lost_ != no_host_error) return;
  now_ns_ = now_ns;
  send_command(com_port::command::notify_modemstate);
  // A server that let a question go unanswered gets no wait: what it
  // notifies of its own accord is all there is.
  if (!questions_unanswered_) question_deadline_ = now_ns + modem_state_answer_ns;
}

void ComPortClientSession::await_cts_release(std::int64_t now_ns, std::int64_t bound_ns) {
  if (lost_ != no_host_error) return;
  release_deadline_ = now_ns + bound_ns;
  ask_again_at_.reset();
  ask_modem_state(now_ns);
}

bool ComPortClientSession::cts_asserted() const {
  return modem_state_.has_value() && (*modem_state_ & com_port::modem::clear_to_send) != 0;
}

void ComPortClientSession::start_close(std::int64_t now_ns) {
  question_deadline_.reset();
  release_deadline_.reset();
  ask_again_at_.reset();
  if (lost_ != no_host_error) return;
  now_ns_ = now_ns;
  // Answers still missing from the open say nothing any more.
  expected_.clear();
  const std::uint8_t off[] = {com_port::control::dtr_off};
  expect(com_port::command::set_control, off, Need::any_answer);
  close_deadline_ = now_ns + close_answer_ns;
}

void ComPortClientSession::on_negotiation(std::uint8_t verb, std::uint8_t option) {
  options_.receive(verb, option, output_);
}

void ComPortClientSession::on_subnegotiation(std::uint8_t option,
                                             std::span<const std::uint8_t> payload) {
  if (option != telnet::option::com_port_option || payload.empty()) return;
  com_port_spoken_ = true;
  const std::uint8_t code = payload[0];
  const auto value = payload.subspan(1);
  if (code == com_port::server_code(com_port::command::notify_modemstate)) {
    if (!value.empty()) take_modem_state(value[0]);
    return;
  }
  if (expected_.take(code, value) == ExpectedAnswers::Outcome::refused && opening()) {
    setting_refused_ = true;
  }
  if (closing() && expected_.all_answered()) close_deadline_.reset();
}

void ComPortClientSession::keep_modem_states(std::size_t most) {
  most_kept_ = most;
  kept_.reserve(most);
}

std::vector<ComPortClientSession::ModemStateReport> ComPortClientSession::take_modem_states() {
  std::vector<ModemStateReport> taken;
  taken.reserve(most_kept_);
  taken.swap(kept_);
  return taken;
}

void ComPortClientSession::take_modem_state(std::uint8_t state) {
  modem_state_ = state;
  ++modem_states_seen_;
  if (most_kept_ > 0) {
    if (kept_.size() == most_kept_) kept_.erase(kept_.begin());
    kept_.push_back({state, now_ns_});
  }
  const bool answers_questions = question_deadline_.has_value() || !questions_unanswered_;
  if (question_deadline_) {
    question_deadline_.reset();
    questions_unanswered_ = false;
  }
  if (!release_deadline_) return;
  if ((state & com_port::modem::clear_to_send) == 0) {
    release_deadline_.reset();
    ask_again_at_.reset();
  } else if (answers_questions && !ask_again_at_) {
    ask_again_at_ = std::min(now_ns_ + ask_again_ns, *release_deadline_);
  }
}

void ComPortClientSession::send_command(std::uint8_t command, std::span<const std::uint8_t> value) {
  com_port::append_com_port_command(output_, command, value);
}

void ComPortClientSession::expect(std::uint8_t command, std::span<const std::uint8_t> value,
                                  Need need) {
  send_command(command, value);
  expected_.add(command, value, need);
}

void ComPortClientSession::send_line_settings() {
  using namespace com_port;
  const auto baud = baud_rate_value(static_cast<std::uint32_t>(settings_.baud));
  const std::uint8_t data_size[] = {static_cast<std::uint8_t>(settings_.data_bits)};
  const std::uint8_t parity_code[] = {settings_.parity == 'E'   ? parity::even
                                      : settings_.parity == 'O' ? parity::odd
                                                                : parity::none};
  const std::uint8_t stop_code[] = {settings_.stop_bits == 2 ? stop_size::two : stop_size::one};
  const std::uint8_t no_flow[] = {control::no_flow_control};
  const std::uint8_t dtr[] = {control::dtr_on};
  const std::uint8_t rts[] = {settings_.rts_asserted ? control::rts_on : control::rts_off};
  const std::uint8_t every_change[] = {0xFF};
  const std::uint8_t received[] = {purge::receive};
  expect(command::set_baudrate, baud, Need::confirmation);
  expect(command::set_datasize, data_size, Need::confirmation);
  expect(command::set_parity, parity_code, Need::confirmation);
  expect(command::set_stopsize, stop_code, Need::confirmation);
  expect(command::set_control, no_flow, Need::confirmation);
  expect(command::set_control, dtr, Need::any_answer);
  expect(command::set_control, rts, Need::any_answer);
  expect(command::set_modemstate_mask, every_change, Need::any_answer);
  expect(command::purge_data, received, Need::any_answer);
  ask_modem_state(now_ns_);
}

void ComPortClientSession::settle_open() {
  using telnet::option::com_port_option;
  if (open_state_ == OpenState::agreeing) {
    const bool agreed = options_.local_enabled(com_port_option) ||
                        options_.remote_enabled(com_port_option) || com_port_spoken_;
    if (agreed) {
      open_state_ = OpenState::configuring;
      send_line_settings();
    } else if (options_.local_refused(com_port_option)) {
      fail(errc::operation_not_supported);
      return;
    }
  }
  if (open_state_ == OpenState::configuring) {
    if (setting_refused_) {
      fail(errc::invalid_argument);
    } else if (expected_.confirmations_complete()) {
      open_state_ = OpenState::open;
    }
  }
}

void ComPortClientSession::fail(HostError reason) {
  open_state_ = OpenState::failed;
  if (failure_ == no_host_error) failure_ = reason;
  question_deadline_.reset();
}

}  // namespace chprg

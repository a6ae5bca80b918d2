#include "platform/posix/rfc2217_serial_device.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include "errors/host_error_map.h"
#include "platform/rfc2217/com_port_option.h"
#include "platform/rfc2217/telnet_codes.h"
#include "platform/rfc2217/telnet_encoder.h"
#include "platform/rfc2217/telnet_parser.h"
#include "tests/support/loopback_socket.h"

namespace chprg {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
namespace cmd = com_port::command;

// How the scripted server behaves; the defaults are a well-behaved server.
struct ServerScript {
  bool silent = false;                // answers nothing at all
  bool agree_com_port = true;         // DO COM-PORT-OPTION (else DONT)
  bool reverse_answers = false;       // answers the settings in reverse order
  bool fixed_control_answer = false;  // every SET-CONTROL answered with 1, as some servers do
  bool answer_mask = true;
  std::optional<std::uint32_t> baud_answer;  // answers SET-BAUDRATE with this rate
  bool answer_modem_requests = true;
  bool flood = false;   // junk data and overlong subnegotiations with every answer
  bool stream = false;  // data without end, and never a modem state
  std::size_t drop_after_data = SIZE_MAX;
};

// What the server saw.
struct ServerRecord {
  std::vector<Bytes> commands;  // COM-PORT-OPTION payloads: code, value
  Bytes data;
  int modem_requests = 0;
  bool saw_end = false;  // the client closed its side
};

// An RFC 2217 server on 127.0.0.1 (or ::1) for one connection, run by a
// thread of the test, with a CTS the test sets.
class ScriptedServer : private TelnetEvents {
 public:
  explicit ScriptedServer(ServerScript script, bool ipv6 = false) : script_(script) {
    listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (ipv6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&address);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&address);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *a;
    }
    bound_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
             ::listen(listener_, 1) == 0;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    const auto port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                 : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    address_ = (ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port);
    if (bound_) thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  bool bound() const { return bound_; }
  const std::string& address() const { return address_; }
  void set_cts(bool asserted) { wanted_cts_ = asserted; }

  /// Waits for the session to end (the client closed, or the server dropped).
  ServerRecord finish() {
    if (thread_.joinable()) thread_.join();
    return record_;
  }

 private:
  void serve() {
    pollfd p{listener_, POLLIN, 0};
    while (!stop_ && ::poll(&p, 1, 20) == 0) {
    }
    if (stop_) return;
    fd_ = ::accept(listener_, nullptr, nullptr);
    if (fd_ < 0) return;
    if (!script_.silent) {
      Bytes hello;
      append_negotiation(hello, telnet::will, telnet::option::binary);
      append_negotiation(hello, telnet::do_, telnet::option::binary);
      send(hello);
    }
    std::uint8_t buffer[4096];
    const Bytes stream(64 * 1024, 0x41);
    while (!stop_) {
      if (script_.stream) ::send(fd_, stream.data(), stream.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (wanted_cts_ != cts_) {
        cts_ = wanted_cts_;
        notify(com_port::modem::delta_clear_to_send);
      }
      pollfd c{fd_, POLLIN, 0};
      if (::poll(&c, 1, script_.stream ? 0 : 5) <= 0) continue;
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) {
        record_.saw_end = got == 0;
        break;
      }
      parser_.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), *this);
      if (record_.data.size() >= script_.drop_after_data) break;
    }
    ::close(fd_);
  }

  void send(const Bytes& bytes) {
    if (script_.flood) {
      Bytes junk(3000, 0x41);
      junk.insert(junk.end(), {telnet::iac, telnet::sb, 44, 7});
      junk.insert(junk.end(), 600, 0x10);
      junk.insert(junk.end(), {telnet::iac, telnet::se, telnet::iac, telnet::nop});
      ::send(fd_, junk.data(), junk.size(), MSG_NOSIGNAL);
    }
    ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  void answer(std::uint8_t code, std::span<const std::uint8_t> value) {
    Bytes out;
    com_port::append_com_port_command(out, com_port::server_code(code), value);
    if (script_.reverse_answers) {
      held_.insert(held_.begin(), out);
    } else {
      send(out);
    }
  }

  void notify(std::uint8_t deltas) {
    if (script_.stream) return;
    Bytes out;
    const std::uint8_t state =
        static_cast<std::uint8_t>((cts_ ? com_port::modem::clear_to_send : 0) | deltas);
    com_port::append_com_port_command(out, com_port::server_code(cmd::notify_modemstate),
                                      Bytes{state});
    send(out);
  }

  void on_data(std::span<const std::uint8_t> bytes) override {
    record_.data.insert(record_.data.end(), bytes.begin(), bytes.end());
  }
  void on_negotiation(std::uint8_t verb, std::uint8_t option) override {
    if (script_.silent) return;
    Bytes out;
    if (verb == telnet::will && option == telnet::option::com_port_option) {
      append_negotiation(out, script_.agree_com_port ? telnet::do_ : telnet::dont, option);
      if (script_.agree_com_port) notify(0);
    } else if (verb == telnet::will || verb == telnet::do_) {
      const bool known =
          option == telnet::option::binary || option == telnet::option::suppress_go_ahead;
      if (!known) {
        append_negotiation(out, verb == telnet::will ? telnet::dont : telnet::wont, option);
      } else if (verb == telnet::do_ && option == telnet::option::suppress_go_ahead) {
        append_negotiation(out, telnet::will, option);
      } else if (verb == telnet::will && option == telnet::option::suppress_go_ahead) {
        append_negotiation(out, telnet::do_, option);
      }
    }
    if (!out.empty()) send(out);
  }
  void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override {
    if (option != telnet::option::com_port_option || payload.empty()) return;
    record_.commands.emplace_back(payload.begin(), payload.end());
    if (script_.silent) return;
    const std::uint8_t code = payload[0];
    const auto value = payload.subspan(1);
    switch (code) {
      case cmd::set_baudrate:
        if (script_.baud_answer) {
          answer(code, com_port::baud_rate_value(*script_.baud_answer));
        } else {
          answer(code, value);
        }
        break;
      case cmd::set_control:
        if (script_.fixed_control_answer) {
          answer(code, Bytes{1});
        } else {
          answer(code, value);
        }
        break;
      case cmd::set_modemstate_mask:
        if (script_.answer_mask) answer(code, value);
        break;
      case cmd::notify_modemstate:
        ++record_.modem_requests;
        if (script_.answer_modem_requests) notify(0);
        break;
      case cmd::purge_data:
        answer(code, value);
        for (const Bytes& held : held_) send(held);
        held_.clear();
        break;
      default:
        answer(code, value);
        break;
    }
  }

  ServerScript script_;
  int listener_ = -1;
  int fd_ = -1;
  bool bound_ = false;
  std::string address_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> wanted_cts_{true};
  bool cts_ = true;
  TelnetParser parser_;
  std::vector<Bytes> held_;
  ServerRecord record_;
};

// A script changed from the defaults by `change`.
template <typename Change>
ServerScript script(Change change) {
  ServerScript s;
  change(s);
  return s;
}

const LineSettings radio_line{};  // 4800 8N1, RTS off

int open_error_number(HostError error) {
  return run_time_error_for(HostOperation::open_port, error);
}

TEST(Rfc2217SerialDevice, OpensWithTheRadiosSettingsAndCarriesEveryByteValueUnchanged) {
  for (const bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "IPv6" : "IPv4");
    ScriptedServer server({}, ipv6);
    if (!server.bound()) {
      ASSERT_TRUE(ipv6);
      GTEST_SKIP() << "this host has no IPv6 loopback";
    }
    auto opened =
        open_rfc2217_device(std::string(rfc2217_url_prefix) + server.address(), radio_line);
    ASSERT_TRUE(opened.ok()) << static_cast<int>(opened.error);
    SerialDevice& port = *opened.value;
    EXPECT_TRUE(port.cts_asserted());
    for (int value = 0; value < 256; ++value) {
      ASSERT_EQ(port.send_byte(static_cast<std::uint8_t>(value)), no_host_error);
    }
    server.set_cts(false);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(port.cts_asserted());
    server.set_cts(true);
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(port.cts_asserted());
    port.close();
    port.close();  // a second close does nothing

    const ServerRecord seen = server.finish();
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(seen.data, all);
    const std::vector<Bytes> opening = {
        {cmd::set_baudrate, 0x00, 0x00, 0x12, 0xC0},
        {cmd::set_datasize, 8},
        {cmd::set_parity, com_port::parity::none},
        {cmd::set_stopsize, com_port::stop_size::one},
        {cmd::set_control, com_port::control::no_flow_control},
        {cmd::set_control, com_port::control::dtr_on},
        {cmd::set_control, com_port::control::rts_off},
        {cmd::set_modemstate_mask, 0xFF},
        {cmd::purge_data, com_port::purge::receive},
        {cmd::notify_modemstate},
    };
    ASSERT_GE(seen.commands.size(), opening.size() + 1);
    EXPECT_EQ(std::vector<Bytes>(seen.commands.begin(), seen.commands.begin() + opening.size()),
              opening);
    EXPECT_EQ(seen.commands.back(), (Bytes{cmd::set_control, com_port::control::dtr_off}));
    EXPECT_EQ(seen.modem_requests, 4);  // the open and each of the three CTS reads
    EXPECT_TRUE(seen.saw_end);
  }
}

TEST(Rfc2217SerialDevice, CopesWithServersThatAnswerOutOfOrderPartlyOrNotAtAll) {
  const struct {
    const char* what;
    ServerScript script;
  } rows[] = {
      {"answers in reverse order, SET-CONTROL always answered 1, no mask answer",
       script([](ServerScript& s) {
         s.reverse_answers = true;
         s.fixed_control_answer = true;
         s.answer_mask = false;
       })},
      {"modem-state requests never answered; notifications only",
       script([](ServerScript& s) { s.answer_modem_requests = false; })},
      {"junk data and overlong subnegotiations around every answer",
       script([](ServerScript& s) { s.flood = true; })},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptedServer server(row.script);
    auto opened = open_rfc2217_device(server.address(), radio_line);
    ASSERT_TRUE(opened.ok()) << static_cast<int>(opened.error);
    SerialDevice& port = *opened.value;
    EXPECT_TRUE(port.cts_asserted());
    EXPECT_EQ(port.send_byte(0x55), no_host_error);
    server.set_cts(false);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(port.cts_asserted());
    EXPECT_EQ(port.send_byte(0xFF), no_host_error);
    port.close();
    EXPECT_EQ(server.finish().data, (Bytes{0x55, 0xFF}));
  }
}

TEST(Rfc2217SerialDevice, AServerThatCannotBeUsedGivesDeviceUnavailableWithinTheBound) {
  // A port nobody listens on.
  testing::LoopbackSocket probe(false);
  const std::string closed_port = probe.address();
  probe.close();

  ScriptedServer silent(script([](ServerScript& s) { s.silent = true; }));
  ScriptedServer refuses_option(script([](ServerScript& s) { s.agree_com_port = false; }));
  ScriptedServer other_baud(script([](ServerScript& s) { s.baud_answer = 9600; }));
  const struct {
    const char* what;
    std::string address;
    HostError error;  // no_host_error: any error will do
  } rows[] = {
      {"connection refused", closed_port, std::errc::connection_refused},
      {"a server that never answers", silent.address(), std::errc::timed_out},
      {"COM-PORT-OPTION refused", refuses_option.address(), std::errc::operation_not_supported},
      {"the baud rate answered with another", other_baud.address(), std::errc::invalid_argument},
      {"a name that does not resolve", "no-such-host.invalid:7217", no_host_error},
      {"no port", "127.0.0.1", std::errc::invalid_argument},
      {"port 0", "127.0.0.1:0", std::errc::invalid_argument},
      {"the scheme alone", "rfc2217://", std::errc::invalid_argument},
      {"IPv6 without brackets", "::1:7217", std::errc::invalid_argument},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto started = SteadyClock::now();
    const auto opened = open_rfc2217_device(row.address, radio_line);
    const auto took = SteadyClock::now() - started;
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.value, nullptr);
    if (row.error != no_host_error) {
      EXPECT_EQ(opened.error, row.error);
    }
    EXPECT_EQ(open_error_number(opened.error), 68);
    EXPECT_LT(took, 3s);
  }
}

TEST(Rfc2217SerialDevice, AServerThatNeverStopsSendingCannotStretchTheBounds) {
  ScriptedServer server(script([](ServerScript& s) { s.stream = true; }));
  const auto started = SteadyClock::now();
  auto opened = open_rfc2217_device(server.address(), radio_line);
  EXPECT_LT(SteadyClock::now() - started, 3s);
  if (opened.ok()) {
    const auto asked = SteadyClock::now();
    EXPECT_FALSE(opened.value->cts_asserted());  // no modem state ever came
    EXPECT_LT(SteadyClock::now() - asked, 1s);
    const auto closing = SteadyClock::now();
    opened.value->close();
    EXPECT_LT(SteadyClock::now() - closing, 3s);
  }
}

TEST(Rfc2217SerialDevice, ALostConnectionFailsTheSendWithDeviceIoErrorAndNoSignal) {
  const auto previous = std::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end this test
  ScriptedServer server(script([](ServerScript& s) { s.drop_after_data = 10; }));
  auto opened = open_rfc2217_device(server.address(), radio_line);
  ASSERT_TRUE(opened.ok());
  SerialDevice& port = *opened.value;
  HostError failure = no_host_error;
  int sent = 0;
  for (; sent < 200 && failure == no_host_error; ++sent) {
    failure = port.send_byte(0x3F);
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_NE(failure, no_host_error);
  EXPECT_GE(sent, 10);
  EXPECT_EQ(run_time_error_for(HostOperation::send_to_port, failure), 57);
  EXPECT_NE(port.send_byte(0x3F), no_host_error);  // and so on
  EXPECT_FALSE(port.cts_asserted());
  const auto started = SteadyClock::now();
  port.close();
  EXPECT_LT(SteadyClock::now() - started, 100ms);  // nobody left to answer
  std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace chprg

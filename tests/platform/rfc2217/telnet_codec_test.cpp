#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/rfc2217/com_port_option.h"
#include "platform/rfc2217/network_address.h"
#include "platform/rfc2217/option_negotiation.h"
#include "platform/rfc2217/telnet_codes.h"
#include "platform/rfc2217/telnet_encoder.h"
#include "platform/rfc2217/telnet_parser.h"

namespace chprg {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t IAC = telnet::iac, SB = telnet::sb, SE = telnet::se, WILL = telnet::will,
                       DO = telnet::do_, DONT = telnet::dont, WONT = telnet::wont;

// What the parser found, written out: data merged into one "d:" entry per
// run, so that any way of splitting the input gives the same text.
class EventLog : public TelnetEvents {
 public:
  std::string text;

  void on_data(std::span<const std::uint8_t> bytes) override {
    if (!in_data_) text += "d:";
    in_data_ = true;
    for (const auto b : bytes) text += hex(b);
  }
  void on_negotiation(std::uint8_t verb, std::uint8_t option) override {
    close_data();
    text += "n:" + hex(verb) + hex(option) + " ";
  }
  void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override {
    close_data();
    text += "sb:" + hex(option) + "/";
    for (const auto b : payload) text += hex(b);
    text += " ";
  }
  void on_command(std::uint8_t command) override {
    close_data();
    text += "c:" + hex(command) + " ";
  }
  void on_fault(TelnetFault fault) override {
    close_data();
    text += "fault:" + std::to_string(static_cast<int>(fault)) + " ";
  }
  std::string finished() {
    close_data();
    return text;
  }

 private:
  static std::string hex(std::uint8_t b) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[b >> 4], digits[b & 15]};
  }
  void close_data() {
    if (in_data_) text += " ";
    in_data_ = false;
  }
  bool in_data_ = false;
};

std::string parse_whole(const Bytes& input) {
  TelnetParser parser;
  EventLog log;
  parser.feed(input, log);
  return log.finished();
}

std::string parse_bytewise(const Bytes& input) {
  TelnetParser parser;
  EventLog log;
  for (const auto b : input) parser.feed(std::span<const std::uint8_t>(&b, 1), log);
  return log.finished();
}

TEST(TelnetParser, FindsDataCommandsAndSubnegotiationsHoweverTheBytesArrive) {
  const struct {
    const char* what;
    Bytes input;
    std::string events;
  } rows[] = {
      {"plain data", {0x55, 0x00, 0x0D, 0x0A}, "d:55000D0A "},
      {"IAC IAC is one data byte 0xFF", {0x01, IAC, IAC, 0x02}, "d:01FF02 "},
      {"negotiations", {IAC, WILL, 44, IAC, DONT, 1}, "n:FB2C n:FE01 "},
      {"a command between data", {0x41, IAC, telnet::nop, 0x42}, "d:41 c:F1 d:42 "},
      {"a subnegotiation, IAC IAC inside undone",
       {IAC, SB, 44, 107, IAC, IAC, 0x10, IAC, SE, 0x55},
       "sb:2C/6BFF10 d:55 "},
      {"an empty subnegotiation", {IAC, SB, 44, IAC, SE}, "sb:2C/ "},
      {"IAC SE outside a subnegotiation is dropped", {IAC, SE, 0x01}, "fault:2 d:01 "},
      {"a subnegotiation cut off by a command: the command counts",
       {IAC, SB, 44, 1, 2, IAC, WILL, 3, 0x09},
       "fault:1 n:FB03 d:09 "},
      {"a subnegotiation cut off by a new one",
       {IAC, SB, 44, 1, IAC, SB, 44, 7, IAC, SE},
       "fault:1 sb:2C/07 "},
      {"an unknown byte after IAC is a command", {IAC, 0x20, 0x30}, "c:20 d:30 "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(parse_whole(row.input), row.events);
    EXPECT_EQ(parse_bytewise(row.input), row.events);
  }
}

TEST(TelnetParser, DropsAnOverlongSubnegotiationAndReadsOnAfterIt) {
  Bytes input = {IAC, SB, 44, 0};
  input.insert(input.end(), TelnetParser::max_subnegotiation + 10, 'x');
  input.insert(input.end(), {IAC, IAC, IAC, SE, 0x55, IAC, SB, 44, 107, 0x10, IAC, SE});
  EXPECT_EQ(parse_whole(input), "fault:0 d:55 sb:2C/6B10 ");

  // Exactly at the limit it is still taken.
  Bytes full = {IAC, SB, 44};
  full.insert(full.end(), TelnetParser::max_subnegotiation, 0x11);
  full.insert(full.end(), {IAC, SE});
  TelnetParser parser;
  struct : TelnetEvents {
    std::size_t length = 0;
    void on_data(std::span<const std::uint8_t>) override {}
    void on_negotiation(std::uint8_t, std::uint8_t) override {}
    void on_subnegotiation(std::uint8_t, std::span<const std::uint8_t> p) override {
      length = p.size();
    }
  } sink;
  parser.feed(full, sink);
  EXPECT_EQ(sink.length, TelnetParser::max_subnegotiation);
}

TEST(TelnetParser, AnEndlessSubnegotiationSwallowsBytesWithoutKeepingThem) {
  // 8 MB inside one subnegotiation that never ends: nothing comes out, and
  // the parser's size does not depend on it.
  TelnetParser parser;
  EventLog log;
  const Bytes start = {IAC, SB, 44};
  parser.feed(start, log);
  const Bytes chunk(64 * 1024, 0x42);
  for (int i = 0; i < 128; ++i) parser.feed(chunk, log);
  EXPECT_EQ(log.finished(), "");
  static_assert(sizeof(TelnetParser) < 2 * TelnetParser::max_subnegotiation);
}

TEST(TelnetEncoder, DoublesIacInDataAndInsideSubnegotiationsAndReadsBackTheSame) {
  Bytes out;
  append_data(out, Bytes{0x00, 0xFF, 0x0D});
  EXPECT_EQ(out, (Bytes{0x00, 0xFF, 0xFF, 0x0D}));

  out.clear();
  com_port::append_com_port_command(out, com_port::command::set_baudrate,
                                    com_port::baud_rate_value(0xFFFF12C0));
  EXPECT_EQ(out, (Bytes{IAC, SB, 44, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0xC0, IAC, SE}));
  EXPECT_EQ(parse_whole(out), "sb:2C/01FFFF12C0 ");
  EXPECT_EQ(com_port::read_baud_rate(Bytes{0, 0, 0x12, 0xC0}), 4800u);
  EXPECT_EQ(com_port::read_baud_rate(Bytes{0, 0x12, 0xC0}), std::nullopt);

  // Random data and payloads survive a trip through encoder and parser.
  std::mt19937 random(7);
  for (int trial = 0; trial < 200; ++trial) {
    Bytes data(random() % 40), payload(random() % 40);
    for (auto& b : data) b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xFF : random());
    for (auto& b : payload) b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xFF : random());
    Bytes wire;
    append_data(wire, data);
    append_subnegotiation(wire, 44, payload);
    struct : TelnetEvents {
      Bytes data, payload;
      void on_data(std::span<const std::uint8_t> b) override {
        data.insert(data.end(), b.begin(), b.end());
      }
      void on_negotiation(std::uint8_t, std::uint8_t) override {}
      void on_subnegotiation(std::uint8_t, std::span<const std::uint8_t> p) override {
        payload.assign(p.begin(), p.end());
      }
    } back;
    TelnetParser parser;
    std::size_t at = 0;
    while (at < wire.size()) {  // in random pieces
      const std::size_t n = std::min<std::size_t>(wire.size() - at, 1 + random() % 5);
      parser.feed(std::span<const std::uint8_t>(wire).subspan(at, n), back);
      at += n;
    }
    ASSERT_EQ(back.data, data);
    ASSERT_EQ(back.payload, payload);
  }
}

// Hands the negotiations in `bytes` to `party`, collecting its answers.
void deliver(const Bytes& bytes, OptionNegotiation& party, Bytes& answers) {
  struct Sink : TelnetEvents {
    OptionNegotiation& party;
    Bytes& answers;
    Sink(OptionNegotiation& p, Bytes& a) : party(p), answers(a) {}
    void on_data(std::span<const std::uint8_t>) override {}
    void on_negotiation(std::uint8_t verb, std::uint8_t option) override {
      party.receive(verb, option, answers);
    }
    void on_subnegotiation(std::uint8_t, std::span<const std::uint8_t>) override {}
  } sink(party, answers);
  TelnetParser parser;
  parser.feed(bytes, sink);
}

TEST(OptionNegotiation, AnswersOnlyChangesSoThatTwoPartiesNeverLoop) {
  OptionNegotiation client({0, 3, 44}, {0, 3, 44});
  OptionNegotiation server({0, 3}, {0, 3});  // a server without COM-PORT-OPTION
  Bytes to_server, to_client;
  client.request_local(44, to_server);
  client.request_local(0, to_server);
  client.request_remote(0, to_server);
  client.request_remote(0, to_server);  // asked already: nothing more
  EXPECT_EQ(to_server, (Bytes{IAC, WILL, 44, IAC, WILL, 0, IAC, DO, 0}));
  server.request_local(3, to_client);
  // Let them talk until nobody has anything to say.
  for (int round = 0; round < 10 && (!to_server.empty() || !to_client.empty()); ++round) {
    Bytes next_to_client, next_to_server;
    deliver(to_server, server, next_to_client);
    deliver(to_client, client, next_to_server);
    to_server.swap(next_to_server);
    to_client.swap(next_to_client);
  }
  EXPECT_TRUE(to_server.empty() && to_client.empty()) << "the negotiation did not settle";
  EXPECT_TRUE(client.local_enabled(0));
  EXPECT_TRUE(client.remote_enabled(0));
  EXPECT_TRUE(client.remote_enabled(3));  // the server's offer, accepted
  EXPECT_FALSE(client.local_enabled(44));
  EXPECT_TRUE(client.local_refused(44));
  EXPECT_TRUE(server.local_enabled(0));
  EXPECT_TRUE(server.local_enabled(3));

  // A peer that stops an option in use is confirmed once; repeats are quiet.
  Bytes out;
  client.receive(DONT, 0, out);
  EXPECT_EQ(out, (Bytes{IAC, WONT, 0}));
  out.clear();
  client.receive(DONT, 0, out);
  client.receive(WONT, 99, out);
  EXPECT_TRUE(out.empty());
  // An unknown option offered is refused, every time it is offered.
  client.receive(WILL, 1, out);
  EXPECT_EQ(out, (Bytes{IAC, DONT, 1}));
}

TEST(NetworkAddress, ReadsHostAndPortInEachForm) {
  const struct {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  } rows[] = {
      {"127.0.0.1:7217", "127.0.0.1", 7217},
      {"localhost:1", "localhost", 1},
      {"radio-gw.example.net:2217", "radio-gw.example.net", 2217},
      {"[::1]:7000", "::1", 7000},
      {"[fe80::1%eth0]:7000", "fe80::1%eth0", 7000},
      {"127.0.0.1:0", "127.0.0.1", 0},  // port 0: any free port, for listening
      {"127.0.0.1:65535", "127.0.0.1", 65535},
      {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {"127.0.0.1", nullptr, 0},
      {":7000", nullptr, 0},
      {"::1:7000", nullptr, 0},  // IPv6 needs brackets
      {"[::1]7000", nullptr, 0},
      {"[]:7000", nullptr, 0},
      {"[127.0.0.1]:7000", nullptr, 0},
      {"host:+7", nullptr, 0},
      {"host:7 ", nullptr, 0},
      {"ho st:7", nullptr, 0},
      {"host:7/", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = parse_network_address(row.text);
    if (row.host == nullptr) {
      EXPECT_FALSE(parsed.has_value());
      continue;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->host, row.host);
    EXPECT_EQ(parsed->port, row.port);
    EXPECT_EQ(format_network_address(*parsed), row.text);
  }
}

TEST(NetworkAddress, TheFaultOfAnAddressIsNamedWithoutConnecting) {
  struct Row {
    const char* text;
    AddressFault fault;
  };
  for (const Row& row : {
           Row{"127.0.0.1:7000", AddressFault::none}, Row{"[::1]:7000", AddressFault::none},
           Row{"radio-gw", AddressFault::no_port}, Row{"radio-gw:", AddressFault::no_port},
           Row{"[::1]", AddressFault::no_port}, Row{"", AddressFault::no_host},
           Row{":7000", AddressFault::no_host}, Row{"[]:7000", AddressFault::no_host},
           Row{"ho st:7", AddressFault::bad_host},
           Row{"::1:7000", AddressFault::bad_host},  // IPv6 needs brackets
           Row{"[127.0.0.1]:7000", AddressFault::bad_host},
           Row{"host:x", AddressFault::port_not_a_number},
           Row{"host:+7", AddressFault::port_not_a_number},
           Row{"host:2217/", AddressFault::text_after_port},
           Row{"host:2217 ", AddressFault::text_after_port},
           Row{"host:99999", AddressFault::port_out_of_range},
           Row{"host:0", AddressFault::port_out_of_range},  // nothing listens on port 0
       }) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(find_address_fault(row.text), row.fault);
  }
}

}  // namespace
}  // namespace chprg

// TelnetParser on any bytes: it ends, keeps no subnegotiation longer than
// its bound, and finds the same things however the bytes are split.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/rfc2217/telnet_parser.h"

namespace {

// The events written out, data runs merged, so that splits do not show.
class Log : public chprg::TelnetEvents {
 public:
  std::string text;
  void on_data(std::span<const std::uint8_t> bytes) override {
    if (!in_data_) text += 'D';
    in_data_ = true;
    text.append(bytes.begin(), bytes.end());
  }
  void on_negotiation(std::uint8_t verb, std::uint8_t option) override {
    mark('N');
    text += static_cast<char>(verb);
    text += static_cast<char>(option);
  }
  void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override {
    if (payload.size() > chprg::TelnetParser::max_subnegotiation) std::abort();
    mark('S');
    text += static_cast<char>(option);
    text += std::to_string(payload.size());
    text.append(payload.begin(), payload.end());
  }
  void on_command(std::uint8_t command) override {
    mark('C');
    text += static_cast<char>(command);
  }
  void on_fault(chprg::TelnetFault fault) override {
    mark('F');
    text += static_cast<char>('0' + static_cast<int>(fault));
  }

 private:
  void mark(char kind) {
    in_data_ = false;
    text += kind;
  }
  bool in_data_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 7;
  const std::span<const std::uint8_t> input(data + 1, size - 1);

  chprg::TelnetParser whole_parser;
  Log whole;
  whole_parser.feed(input, whole);

  chprg::TelnetParser split_parser;
  Log split;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    split_parser.feed(input.subspan(at, std::min(piece, input.size() - at)), split);
  }
  if (whole.text != split.text) std::abort();
  return 0;
}

#include "tests/support/emulated_radio.h"

#include <chrono>

namespace chprg::testing {
namespace {

std::vector<std::string> radio_arguments(const ScratchDirectory& folder,
                                         std::vector<std::string> options) {
  std::vector<std::string> argv = {
      built_program("chprg-radio"), "--listen", "127.0.0.1:0", "--once", "--save",
      folder.file("received.bin")};
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

}  // namespace

EmulatedRadio::EmulatedRadio(const ScratchDirectory& folder, std::vector<std::string> options)
    : process_(radio_arguments(folder, std::move(options))) {
  address_ = listening_address(process_, std::chrono::seconds(10)).value_or("");
}

std::pair<std::optional<int>, std::string> EmulatedRadio::finish() {
  const auto status = process_.wait(std::chrono::seconds(20));
  return {status, process_.rest_of_output()};
}

}  // namespace chprg::testing

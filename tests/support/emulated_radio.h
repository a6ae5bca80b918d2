// The radio emulator, chprg-radio, serving one session for a test.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

namespace chprg::testing {

class EmulatedRadio {
 public:
  /// Starts `chprg-radio --listen 127.0.0.1:0 --once --save
  /// FOLDER/received.bin OPTIONS...` and waits for it to listen.
  EmulatedRadio(const ScratchDirectory& folder, std::vector<std::string> options = {});

  /// HOST:PORT it listens on; empty when it did not start.
  const std::string& address() const { return address_; }
  /// The port as the programs name it: rfc2217://HOST:PORT.
  std::string url() const { return "rfc2217://" + address_; }

  /// Waits for the session's end: the emulator's exit status and report.
  std::pair<std::optional<int>, std::string> finish();

  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
  std::string address_;
};

}  // namespace chprg::testing

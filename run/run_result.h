// The outcome of a run as one JSON line, for scripts: the exit status is
// always 0 and cannot tell a programmed radio from a refusal.
#pragma once

#include <cstdint>
#include <string_view>

#include "errors/run_time_error.h"
#include "run/fixed_text.h"

namespace chprg {

enum class RunOutcome { help, ok, not_ready, not_started, stopped, error };

struct RunResult {
  RunOutcome outcome = RunOutcome::help;
  std::string_view program;       // "chprg1"
  std::string_view port;          // "COM1"
  std::string_view device;        // what stands for it, host bytes
  std::string_view channel_file;  // as typed, code page 437
  int channels = 0;
  int bytes_sent = 0;
  std::int64_t elapsed_us = 0;
  // For the outcome error: the report's number, message and location; a
  // fatal failure has number 0 and its own text as the message.
  int error_number = 0;
  std::string_view message;  // code page 437
  FailureLocation where;
};

using ResultText = FixedText<4096>;

/// The JSON line, with its LF:
/// {"program":"chprg1","outcome":"ok","port":"COM1","device":"/dev/ttyUSB0",
///  "channel_file":"QDT4261.FRQ","channels":8,"bytes_sent":512,"seconds":21.97}
/// and for an error "error":{"number":53,"message":"File not found",
/// "position":"4672:B5BB"} as well.
void compose_result(const RunResult& result, ResultText& out);

}  // namespace chprg

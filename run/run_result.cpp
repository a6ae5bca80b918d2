#include "run/run_result.h"

#include <cstdio>

#include "platform/json_string.h"

namespace chprg {
namespace {

std::string_view outcome_name(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::help:
      return "help";
    case RunOutcome::ok:
      return "ok";
    case RunOutcome::not_ready:
      return "not_ready";
    case RunOutcome::not_started:
      return "not_started";
    case RunOutcome::stopped:
      return "stopped";
    case RunOutcome::error:
      return "error";
  }
  return "error";
}

void append_hex4(ResultText& out, std::uint16_t value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(value));
  out.append(digits);
}

}  // namespace

void compose_result(const RunResult& result, ResultText& out) {
  out.clear();
  out.append("{\"program\":");
  append_json_string(out, result.program);
  out.append(",\"outcome\":\"").append(outcome_name(result.outcome)).append('"');
  if (result.outcome == RunOutcome::error) {
    out.append(",\"error\":{\"number\":").append_number(result.error_number);
    out.append(",\"message\":");
    append_json_string(out, result.message, TextBytes::code_page_437);
    if (result.error_number != 0) {
      out.append(",\"position\":\"");
      append_hex4(out, result.where.code_block);
      out.append(':');
      append_hex4(out, result.where.position);
      out.append('"');
    }
    out.append('}');
  }
  out.append(",\"port\":");
  append_json_string(out, result.port);
  out.append(",\"device\":");
  append_json_string(out, result.device);
  out.append(",\"channel_file\":");
  append_json_string(out, result.channel_file, TextBytes::code_page_437);
  out.append(",\"channels\":").append_number(result.channels);
  out.append(",\"bytes_sent\":").append_number(result.bytes_sent);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(result.elapsed_us) / 1e6);
  out.append(",\"seconds\":").append(seconds).append("}\n");
}

}  // namespace chprg

#include "run/run_result.h"

#include <cstdio>

#include "platform/code_page_437.h"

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
    case RunOutcome::error:
      return "error";
  }
  return "error";
}

void append_escaped_byte(ResultText& out, unsigned char byte) {
  char code[8];
  switch (byte) {
    case '"':
      out.append("\\\"");
      return;
    case '\\':
      out.append("\\\\");
      return;
    default:
      if (byte < 0x20 || byte == 0x7F) {
        std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(byte));
        out.append(code);
      } else {
        out.append(static_cast<char>(byte));
      }
  }
}

// A JSON string of host bytes (taken as UTF-8).
void append_string(ResultText& out, std::string_view bytes) {
  out.append('"');
  for (const char c : bytes) append_escaped_byte(out, static_cast<unsigned char>(c));
  out.append('"');
}

// A JSON string of code page 437 text.
void append_cp437_string(ResultText& out, std::string_view cp437) {
  out.append('"');
  for (const char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      append_escaped_byte(out, byte);
    } else {
      out.append(cp437_to_utf8(std::string_view(&c, 1)));  // short: no allocation
    }
  }
  out.append('"');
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
  append_string(out, result.program);
  out.append(",\"outcome\":\"").append(outcome_name(result.outcome)).append('"');
  if (result.outcome == RunOutcome::error) {
    out.append(",\"error\":{\"number\":").append_number(result.error_number);
    out.append(",\"message\":");
    append_cp437_string(out, result.message);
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
  append_string(out, result.port);
  out.append(",\"device\":");
  append_string(out, result.device);
  out.append(",\"channel_file\":");
  append_cp437_string(out, result.channel_file);
  out.append(",\"channels\":").append_number(result.channels);
  out.append(",\"bytes_sent\":").append_number(result.bytes_sent);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(result.elapsed_us) / 1e6);
  out.append(",\"seconds\":").append(seconds).append("}\n");
}

}  // namespace chprg

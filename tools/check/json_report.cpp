#include "tools/check/json_report.h"

#include <cmath>
#include <cstdio>

#include "errors/message_catalogue.h"
#include "platform/json_string.h"

namespace chprg {
namespace {

std::string number(std::uint64_t value) {
  return std::to_string(value);
}

std::string line_value(std::uint64_t line) {
  return line == 0 ? "null" : number(line);
}

// Whole hertz of a frequency in kHz; single precision resolves 31.25 Hz.
std::string hertz(double kilohertz) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", kilohertz * 1000.0);
  return text;
}

const char* fate_key(FieldFate fate) {
  switch (fate) {
    case FieldFate::comment:
      return "comment";
    case FieldFate::too_short:
      return "too_short";
    case FieldFate::too_few_words:
      return "one_word";
    case FieldFate::channel:
      return "channel";
  }
  return "";
}

const char* replaced_key(ReplacementReason reason) {
  switch (reason) {
    case ReplacementReason::none:
      return "null";
    case ReplacementReason::no_number:
      return "\"no_number\"";
    case ReplacementReason::negative:
      return "\"negative\"";
    case ReplacementReason::below_band:
      return "\"below_band\"";
    case ReplacementReason::above_band:
      return "\"above_band\"";
  }
  return "null";
}

const char* severity_key(Severity severity) {
  switch (severity) {
    case Severity::note:
      return "note";
    case Severity::warning:
      return "warning";
    case Severity::error:
      return "error";
  }
  return "";
}

const char* outcome_key(CheckOutcome outcome) {
  switch (outcome) {
    case CheckOutcome::programmed:
      return "programmed";
    case CheckOutcome::run_time_error:
      return "run_time_error";
    case CheckOutcome::not_checkable:
      return "not_checkable";
  }
  return "";
}

std::string code_object(FrequencyCode code) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
  return "\"hz\":" + hertz(frequency_of_code(code)) + ",\"code\":" + std::to_string(code) +
         ",\"code_hex\":\"" + hex + "\"";
}

std::string frequency_object(const FrequencyNote& frequency) {
  const FrequencyReading& r = frequency.reading;
  const bool read = r.replaced != ReplacementReason::no_number && std::isfinite(r.value);
  return "{\"text\":" + json_string(frequency.text, TextBytes::code_page_437) +
         ",\"read_hz\":" + (read ? hertz(r.value) : std::string("null")) + "," +
         code_object(r.code) + ",\"replaced\":" + replaced_key(r.replaced) + "}";
}

std::string channels_array(const ImageBuffer& image) {
  std::string text = "[";
  for (int channel = 1; channel <= channel_count; ++channel) {
    if (channel > 1) text += ",";
    text += "{\"channel\":" + std::to_string(channel);
    const std::optional<ChannelRecord> record = read_channel(image, channel);
    if (!record) {
      text += ",\"empty\":true}";
      continue;
    }
    text += ",\"empty\":false,\"first\":{" + code_object(record->first_code) + "},\"second\":{" +
            code_object(record->second_code) + "}}";
  }
  return text + "]";
}

}  // namespace

void JsonReport::begin_file(std::string_view name) {
  put("{\"file\":" + json_string(name, TextBytes::code_page_437) + ",\"findings\":[");
  first_element_ = true;
}

void JsonReport::next_element() {
  if (!first_element_) put(",");
  first_element_ = false;
}

void JsonReport::field(const FieldNote& note) {
  next_element();
  std::string text = "{\"type\":\"field\",\"line\":" + number(note.where.line) +
                     ",\"offset\":" + number(note.where.offset) + ",\"fate\":\"" +
                     fate_key(note.fate) + "\"";
  if (note.fate == FieldFate::comment) {
    text += ",\"last_line\":" + number(note.last_line) + ",\"comments\":" + number(note.comments);
  } else {
    text += ",\"text\":" + json_string(note.value, TextBytes::code_page_437);
  }
  if (note.fate == FieldFate::channel) {
    text += ",\"channel\":" + std::to_string(note.channel) +
            ",\"first\":" + frequency_object(note.first) +
            ",\"second\":" + frequency_object(note.second) +
            ",\"words_ignored\":" + (note.words_ignored ? "true" : "false");
  }
  put(text + "}");
}

void JsonReport::finding(const Finding& finding) {
  next_element();
  put("{\"type\":\"" + std::string(severity_key(finding.severity)) +
      "\",\"line\":" + line_value(finding.line) + ",\"reason\":\"" + std::string(finding.reason) +
      "\",\"message\":" + json_string(finding.text) + "}");
}

void JsonReport::end_file(const FileCheck& check) {
  std::string text = "],\"outcome\":\"" + std::string(outcome_key(check.outcome)) +
                     "\",\"channels_stored\":" + std::to_string(check.channels_stored) +
                     ",\"warnings\":" + std::to_string(check.warnings) + ",\"run_time_error\":";
  if (check.stopping_error) {
    const StoppingError& e = *check.stopping_error;
    text += "{\"number\":" + std::to_string(e.number) +
            ",\"message\":" + json_string(message_text(e.number), TextBytes::code_page_437) +
            ",\"line\":" + line_value(e.line) + ",\"detail\":" + json_string(e.detail) + "}";
  } else {
    text += "null";
  }
  text += ",\"channels\":" + (check.image ? channels_array(*check.image) : std::string("null"));
  text += ",\"exit_status\":" + std::to_string(exit_status_of(check)) + "}\n";
  put(text);
  std::fflush(out_);
}

}  // namespace chprg

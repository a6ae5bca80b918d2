// The one place that turns a failure, with its context, into the operator's
// hint: what failed in the operator's terms and what to do. Hints are
// composed into text set aside at start-up, so that a run that has run out
// of memory still gets its hint.
#pragma once

#include <string_view>

#include "errors/failure_context.h"
#include "platform/serial_device.h"
#include "platform/system_services.h"
#include "run/fixed_text.h"

namespace chprg {

using HintText = FixedText<1024>;

/// What the run knows besides the failure itself.
struct HintFacts {
  std::string_view port_name;  // "COM1" or "COM2"
  /// What stands for the port, taken before it was opened; empty fields
  /// when the host cannot tell.
  const PortDescription* port = nullptr;
  std::string_view channel_file;  // as typed (upper case)
  int bytes_sent = 0;             // to the radio so far
  Language language = Language::english;
  /// The host's own words for the failure's host error; empty: the C
  /// library's.
  std::string_view error_words;
  /// Whether the host has drive letters of its own (every other drive than
  /// C: is then one that is missing).
  bool drive_letters = false;
};

/// The hint for run-time error `number`; empty when there is nothing to add
/// to the report.
void compose_failure_hint(int number, const FailureContext& context, const HintFacts& facts,
                          HintText& out);

/// What a second word other than the port words 1, 2, COM1 and COM2 (in
/// any case) means for the run, and how to map the device it may name:
/// `word` as typed, `port_name` the port the run uses, `port` what stands
/// for it. Empty for a port word.
void compose_port_word_hint(std::string_view word, std::string_view port_name,
                            const PortDescription& port, Language language, HintText& out);

/// The radio's two refusals.
enum class Refusal { not_ready, not_started };
void compose_refusal_hint(Refusal refusal, const HintFacts& facts, HintText& out);

/// The name that the 8.3 rules would make of the last part of `typed`: the
/// first 8 characters before the first point, and up to 3 after the last
/// one. Empty when it would still break the rules.
void short_name_of(std::string_view typed, FixedText<16>& out);

}  // namespace chprg

#include "studio/programming_run.h"

#include "link/transfer.h"
#include "platform/code_page_437.h"
#include "platform/platform.h"
#include "run/failure_hint.h"
#include "session/session.h"

namespace chprg {
namespace {

class WatchingEvents : public SessionEvents {
 public:
  explicit WatchingEvents(ProgrammingWatcher& watcher) : watcher_(watcher) {}

  void cts_sampled(const CtsSample& sample) override { watcher_.cts_sampled(sample.asserted); }
  void byte_sent(const SentByte& byte) override {
    if (byte.image_index >= 0) watcher_.image_byte_sent(byte.image_index, byte.value);
  }
  void transfer_step(TransferStep step) override {
    if (step == TransferStep::programming_started) watcher_.programming_started();
  }
  bool stop_requested(SafePoint point) override {
    static_cast<void>(point);
    return watcher_.stop_requested();
  }

 private:
  ProgrammingWatcher& watcher_;
};

std::string hint_text(const HintText& hint) {
  return std::string(hint.view());
}

}  // namespace

const char* programming_end_name(ProgrammingEnd end) {
  switch (end) {
    case ProgrammingEnd::ok:
      return "ok";
    case ProgrammingEnd::not_ready:
      return "not_ready";
    case ProgrammingEnd::not_started:
      return "not_started";
    case ProgrammingEnd::stopped:
      return "stopped";
    case ProgrammingEnd::error:
      break;
  }
  return "error";
}

ProgrammingOutcome run_programming(const ProgrammingOrder& order, ProgrammingWatcher& watcher) {
  SessionRequest request;
  request.channel_file = order.channel_name;
  request.channel_text = order.channel_text;
  request.port_name = order.port_name;
  request.device = order.device;
  request.log_folder = order.log_folder;
  request.pacing_factor = static_cast<PacingFactor>(order.pacing_factor);
  WatchingEvents events(watcher);
  Platform& platform = host_platform();
  const PortDescription port = platform.ports.describe(order.port_name);
  const SessionResult result = run_session(request, platform, events);

  ProgrammingOutcome outcome;
  outcome.channels = result.channels;
  outcome.image_bytes_sent = result.bytes_sent > 2 ? result.bytes_sent - 2 : 0;
  outcome.device = result.device;
  HintFacts facts;
  facts.port_name = order.port_name;
  facts.port = &port;
  facts.channel_file = order.channel_name;
  facts.bytes_sent = result.bytes_sent;
  facts.language = order.hungarian ? Language::hungarian : Language::english;
  HintText hint;
  switch (result.outcome) {
    case SessionOutcome::ok:
      outcome.end = ProgrammingEnd::ok;
      outcome.message = cp437_to_utf8(transfer_message::done);
      break;
    case SessionOutcome::not_ready:
      outcome.end = ProgrammingEnd::not_ready;
      outcome.message = cp437_to_utf8(transfer_message::not_in_input_mode);
      compose_refusal_hint(Refusal::not_ready, facts, hint);
      break;
    case SessionOutcome::not_started:
      outcome.end = ProgrammingEnd::not_started;
      outcome.message = cp437_to_utf8(transfer_message::did_not_start_receiving);
      compose_refusal_hint(Refusal::not_started, facts, hint);
      break;
    case SessionOutcome::stopped:
      outcome.end = ProgrammingEnd::stopped;
      break;
    case SessionOutcome::error: {
      outcome.end = ProgrammingEnd::error;
      outcome.error_number = result.failure.number;
      outcome.message = cp437_to_utf8(result.failure.message);
      const FailureContext context{result.failure.operation, result.failure.subject,
                                   result.failure.host_error};
      compose_failure_hint(result.failure.number, context, facts, hint);
      break;
    }
  }
  outcome.hint = hint_text(hint);
  return outcome;
}

}  // namespace chprg

#include "studio/programming_run.h"

namespace chprg {

const char* programming_end_name(ProgrammingEnd end) {
  return end == ProgrammingEnd::ok ? "ok" : "error";
}

ProgrammingOutcome run_programming(const ProgrammingOrder&, ProgrammingWatcher&) {
  ProgrammingOutcome outcome;
  outcome.message = "programming is not built in yet";
  return outcome;
}

}  // namespace chprg

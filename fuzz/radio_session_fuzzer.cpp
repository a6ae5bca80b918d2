// The radio emulator's session on any client stream: it ends, keeps its
// bounds, and always has a report to give.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tools/radio/radio_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  chprg::RadioOptions options;
  options.mode = size > 0 && data[0] % 3 == 1   ? chprg::RadioMode::off
                 : size > 0 && data[0] % 3 == 2 ? chprg::RadioMode::deaf
                                                : chprg::RadioMode::ready;
  // The upper bits of the first byte: a late report of CTS, and how questions are answered.
  if (size > 0 && (data[0] & 0x40) != 0) options.cts_delay_ms = 100;
  if (size > 0 && (data[0] & 0x80) != 0) options.cts_answers = chprg::ModemStateAnswers::polled;
  chprg::RadioSession session(options, "fuzz");
  session.start();
  std::int64_t now = 0;
  for (std::size_t at = 1; at < size; at += 16) {
    now += 43000000;
    session.receive(std::span<const std::uint8_t>(data + at, std::min<std::size_t>(16, size - at)),
                    now);
    session.advance(now);
    session.output().clear();
  }
  const chprg::SessionReport report = session.finish(chprg::SessionEnd::client_closed);
  if (report.image_bytes > chprg::image_size) std::abort();
  if (report.faults.size() > chprg::RadioSession::max_faults + 1) std::abort();
  if (chprg::format_report(report).empty()) std::abort();
  return 0;
}

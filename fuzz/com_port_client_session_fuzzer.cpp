// ComPortClientSession driven by any server bytes, any passing of time and
// any order of the caller's requests: it never leaves a deadline in the
// past, never wakes its caller without cause, never leaves a state it cannot
// return from, and says nothing once the connection is lost.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/rfc2217/com_port_client_session.h"

namespace {

using chprg::ComPortClientSession;
using OpenState = ComPortClientSession::OpenState;

constexpr std::int64_t ms = 1'000'000;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::int64_t now = 1'000 * ms;
  ComPortClientSession session(chprg::LineSettings{}, now, now + 2'000 * ms);
  std::size_t i = 0;
  bool was_open = false;
  while (i < size) {
    const std::uint8_t step = data[i++];
    const std::uint8_t argument = i < size ? data[i] : 0;
    switch (step % 9) {
      case 0:
      case 1: {  // server bytes, up to 32 at a time
        const std::size_t n = std::min<std::size_t>(1 + argument % 32, size - i);
        session.receive(std::span<const std::uint8_t>(data + i, n), now);
        i += n;
        break;
      }
      case 2:  // time passes, up to the next deadline or a little beyond
        ++i;
        now += (argument % 64) * 10 * ms;
        session.advance(now);
        break;
      case 3:
        if (const auto deadline = session.deadline()) {
          now = *deadline;
          session.advance(now);
        }
        break;
      case 4:
        session.ask_modem_state(now);
        break;
      case 5:
        session.await_cts_release(now, 1'500 * ms);
        break;
      case 6:
        ++i;
        session.send_data(argument);
        break;
      case 7:
        session.start_close(now);
        break;
      case 8:
        ++i;
        if (argument % 16 == 0) session.connection_lost(std::errc::connection_reset);
        break;
    }
    // What the caller would send, all of it.
    session.output_sent(session.output().size());

    // A deadline is always ahead: the caller never spins on one gone by.
    if (const auto deadline = session.deadline()) check(*deadline > now);
    // Open and failed are ends; the open cannot outlast its deadline.
    if (was_open) check(session.open_state() == OpenState::open);
    was_open = session.open_state() == OpenState::open;
    if (session.opening()) check(now < 1'000 * ms + 2'000 * ms);
    if (session.open_state() == OpenState::failed) {
      check(session.failure() != chprg::no_host_error);
    }
    if (session.lost() != chprg::no_host_error) {
      check(session.output().empty());
      check(!session.deadline().has_value());
    }
  }
  return 0;
}

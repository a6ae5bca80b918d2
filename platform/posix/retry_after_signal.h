// Retrying a system call that a signal interrupted.
#pragma once

#include <cerrno>

#include "platform/posix/posix_stop_signals.h"

namespace chprg {

/// Calls `call(arguments...)` again for as long as it returns `failure` with
/// errno set to EINTR, and returns the first other result; errno is as that
/// call left it. The arguments are passed again unchanged, so a call whose
/// arguments must change between tries (a timeout that shrinks) is given as
/// a lambda that computes them.
///
/// Calls that return their error number instead of setting errno
/// (clock_nanosleep) go through a lambda that also stores it in errno.
///
/// A signal that asks the run to stop (posix_stop_signals.h) is the
/// exception: the interrupted call is not made again, so that a read that
/// waits for a writer, a FIFO's open or a pause gives way to it; the caller
/// sees EINTR.
///
/// Never for close(): the descriptor is released even when close() reports
/// EINTR, and a second close() could release one that has just been reused.
template <typename Failure, typename Call, typename... Arguments>
auto retry_after_signal(const Failure& failure, const Call& call, const Arguments&... arguments)
    -> decltype(call(arguments...)) {
  for (;;) {
    errno = 0;
    auto result = call(arguments...);
    if (!(result == failure && errno == EINTR) || stop_signal() != 0) return result;
  }
}

}  // namespace chprg

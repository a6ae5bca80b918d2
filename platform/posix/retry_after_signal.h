// Retrying a system call that a signal interrupted.
#pragma once

#include <cerrno>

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
/// Never for close(): the descriptor is released even when close() reports
/// EINTR, and a second close() could release one that has just been reused.
template <typename Failure, typename Call, typename... Arguments>
auto retry_after_signal(const Failure& failure, const Call& call, const Arguments&... arguments)
    -> decltype(call(arguments...)) {
  for (;;) {
    errno = 0;
    auto result = call(arguments...);
    if (!(result == failure && errno == EINTR)) return result;
  }
}

}  // namespace chprg

// The host error of the system call that has just failed.
#pragma once

#include <cerrno>

#include "platform/host_error.h"

namespace chprg {

/// The host error that errno holds now: read it right after the failing
/// call, before anything else may change errno.
inline HostError errno_host_error() {
  return host_error_from_errno(errno);
}

}  // namespace chprg

// What a failure of the connection to a networked serial port means to the
// run, whatever host reported it.
#pragma once

#include "platform/host_error.h"

namespace chprg {

/// An error of reaching the server, kept clear of the errors that mean a
/// refused permission or a busy device to the run: those would tell the
/// user something untrue about a network port.
HostError reach_error(HostError error);

/// A lost connection, kept clear of timed_out, which means a stalled port.
HostError lost_error(HostError error);

}  // namespace chprg

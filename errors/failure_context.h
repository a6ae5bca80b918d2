// What a failing operation was doing, carried with its run-time error to the
// one place that tells the operator what went wrong and what to do.
#pragma once

#include <string_view>

#include "platform/host_error.h"

namespace chprg {

/// The steps of a run whose failure an operator can do something about.
enum class FailedOperation {
  unknown,
  name_channel_file,  // the channel file's name completed and looked up
  open_channel_file,  // the host's open of the channel file
  read_channel_file,  // reading it
  write_log,          // opening, writing or closing "YAESU.LOG"
  open_port,          // opening the serial port
  send_to_port,       // handing a byte to the serial port
};

struct FailureContext {
  FailedOperation operation = FailedOperation::unknown;
  /// The host's name of the file or device (a host path, a device path or
  /// URL, a port name), or the name as typed where no host name was found.
  /// Valid while the error is being handled.
  std::string_view subject;
  /// The host's own answer, when the host gave one.
  HostError error = no_host_error;
};

}  // namespace chprg

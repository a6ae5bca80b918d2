// From host error codes to run-time error numbers: one table per operation.
#pragma once

#include "platform/host_error.h"

namespace chprg {

/// The host operations whose failures end the run.
enum class HostOperation {
  open_channel_file,  // opening the channel file for reading
  read_channel_file,  // a refill of the channel file's buffer
  read_device,        // a read from a character device named as channel file
  open_log,           // opening "YAESU.LOG" for writing
  write_log,          // writing the image to the log
  close_log,          // closing the log (buffered bytes reach the disk)
  write_device,       // a write or close on a character device
  open_port,          // opening the serial port
  send_to_port,       // handing a byte to the serial port
  // releasing the channel file (a disk file)
  close_channel_file,
};

/// The run-time error number for `error` during `operation`.
int run_time_error_for(HostOperation operation, HostError error);

}  // namespace chprg

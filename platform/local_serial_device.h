// Opening a serial device of this host by its path; each host's own driver
// (platform/<os>/) defines these.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/host_error.h"
#include "platform/serial_device.h"

namespace chprg {

/// The bounded waits of a device.
struct SerialDeviceLimits {
  /// How long one byte may take to reach the driver: the wait for room in a
  /// full driver queue (POSIX), the write time-out (Windows).
  std::chrono::milliseconds send_wait{2000};
  /// How long close() waits for the output queue to empty.
  std::chrono::milliseconds drain_wait{2000};
  /// The pause after the queue is empty: the UART's own FIFO (16 bytes,
  /// 33 ms at 4800 baud) and an adapter's buffer empty meanwhile.
  std::chrono::milliseconds close_pause{50};
};

/// Opens the serial device at `path` for sending, for this program alone,
/// with `settings`, no flow control, DTR on and RTS as the settings say,
/// pending input discarded.
///
/// POSIX (termios): non-blocking, without becoming the controlling
/// terminal, under an exclusive lock; raw, CLOCAL and HUPCL (a device that
/// has no modem lines refuses them; that is ignored). Fails with
/// operation_would_block when another program holds the lock,
/// inappropriate_io_control_operation for a file that is no terminal,
/// invalid_argument when the driver does not take the settings, and the
/// host's error of the open otherwise.
///
/// Windows ("\\.\COM7"): every software handshake off as well, a write
/// time-out. Fails with permission_denied when another program holds the
/// port, no_such_file_or_directory when there is none,
/// inappropriate_io_control_operation for a device that is no serial port
/// and invalid_argument when the driver does not take the settings.
HostResult<std::unique_ptr<SerialDevice>> open_serial_device(const std::string& path,
                                                             const LineSettings& settings,
                                                             const SerialDeviceLimits& limits = {});

/// Opens the serial device at `path` to be read as a file, with the line
/// settings the port already has (set with stty or MODE, as MODE set it on
/// the old system). Reads wait for data.
///
/// POSIX: under the same lock, input raw so that every byte arrives as
/// sent, CLOCAL so that no carrier is awaited; a 0x1A in the data is the
/// sender's end of file.
HostResult<std::unique_ptr<File>> open_serial_file(const std::string& path);

}  // namespace chprg

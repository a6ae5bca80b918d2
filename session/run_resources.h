// What a run holds open, released in a fixed order when it ends.
#pragma once

#include <memory>

#include "channels/channel_file.h"
#include "link/serial_link.h"
#include "platform/file_system.h"

namespace chprg {

struct RunResources {
  ChannelFile channel_file;
  /// "YAESU.LOG" while it is being written.
  std::unique_ptr<File> log_file;
  SerialLink link;

  /// Releases the channel file, then the log, then the link (which drops
  /// DTR); each at most once, skipping what is not open. Failures are
  /// ignored: the run is ending.
  void release_all();
};

}  // namespace chprg

// The channels a file holds behind the eighth, which the programs never read.
#pragma once

#include "channels/channel_file.h"
#include "tools/check/channel_file_check.h"

namespace chprg {

/// Reads on from where the programs stop, right after the eighth channel,
/// with the same reader, and warns of each field there that would have been
/// a channel. What would end a run there ends only this look: the programs
/// never get so far.
void report_unread_channels(ChannelFile& file, CheckSink& sink);

}  // namespace chprg

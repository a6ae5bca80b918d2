// The system console of a Linux host: the ttys the kernel writes its
// messages to, and that a login prompt usually serves.
#pragma once

#include <string>
#include <vector>

#include "tools/ports/system_tree.h"

namespace chprg {

/// The names of the active consoles ("ttyS0", "ttyAMA0") from the tree's
/// /sys/class/tty/console/active; a virtual console there ("tty0") stands
/// for the screen and is left out. None when the tree does not tell.
std::vector<std::string> active_consoles(const SystemTree& tree);

}  // namespace chprg

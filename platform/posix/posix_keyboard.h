// Standard input as the keyboard device "KYBD:".
#pragma once

#include <memory>

#include "platform/file_system.h"

namespace chprg {

/// A File reading the terminal on `descriptor` (not owned) the way the
/// keyboard delivers keys: a line at a time, Enter as CR, Ctrl-Z handing its
/// line over at once as the byte 0x1A (which ends the data), Ctrl-D at the
/// start of a line as the end of data. The terminal's mode is changed for
/// this only while the process owns the terminal (is in its foreground
/// process group), and restored by close() or the destructor, whichever
/// comes first. Writing is refused.
std::unique_ptr<File> make_keyboard_file(int descriptor);

}  // namespace chprg

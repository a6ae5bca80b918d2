// Names and strings of the system (sysfs attributes, file names, process
// names) as the text listing may show them on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace chprg {

/// `text` with every byte that a terminal would act on, or that would end
/// or hide a line, shown as an escape: TAB, CR and LF as \t, \r and \n,
/// other control bytes (NUL and ESC included), the C1 controls in UTF-8
/// and bytes that are not UTF-8 as \xNN. Valid UTF-8 text passes as it is,
/// and nothing is ever cut, so a device's odd name still reads whole.
std::string terminal_text(std::string_view text);

}  // namespace chprg

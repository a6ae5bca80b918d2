#include "tools/ports/system_console.h"

#include <sstream>

namespace chprg {

std::vector<std::string> active_consoles(const SystemTree& tree) {
  std::vector<std::string> names;
  std::istringstream words(tree.read_line("/sys/class/tty/console/active").value_or(""));
  std::string name;
  while (words >> name) {
    // tty0 is whichever virtual console is in front, tty1 to tty63 the
    // screen's own: none of them is a serial port.
    const bool virtual_console = name.size() > 3 && name.starts_with("tty") &&
                                 name.find_first_not_of("0123456789", 3) == std::string::npos;
    if (!virtual_console) names.push_back(name);
  }
  return names;
}

}  // namespace chprg

// The portable half of the listing: what every host's ports are given
// after the host has found them.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "tools/ports/host_listing.h"
#include "tools/ports/node_access.h"
#include "tools/ports/port_holders.h"
#include "tools/ports/port_mapping.h"
#include "tools/ports/posix_port_listing.h"
#include "tools/ports/system_console.h"

namespace chprg {
namespace {

// "ttyS2" before "ttyS10": runs of digits compare by their value.
bool in_natural_order(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) &&
        std::isdigit(static_cast<unsigned char>(b[j]))) {
      std::size_t end_a = i, end_b = j;
      while (end_a < a.size() && std::isdigit(static_cast<unsigned char>(a[end_a]))) ++end_a;
      while (end_b < b.size() && std::isdigit(static_cast<unsigned char>(b[end_b]))) ++end_b;
      const std::string digits_a = a.substr(i, end_a - i), digits_b = b.substr(j, end_b - j);
      const std::size_t zeros_a = digits_a.find_first_not_of('0'),
                        zeros_b = digits_b.find_first_not_of('0');
      const std::string value_a = zeros_a == std::string::npos ? "" : digits_a.substr(zeros_a);
      const std::string value_b = zeros_b == std::string::npos ? "" : digits_b.substr(zeros_b);
      if (value_a.size() != value_b.size()) return value_a.size() < value_b.size();
      if (value_a != value_b) return value_a < value_b;
      i = end_a;
      j = end_b;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

}  // namespace

PortListing make_port_listing(const SystemTree& tree, const UserIdentity& user) {
  PortListing listing;
  listing.ports = list_serial_ports(tree);
  std::sort(listing.ports.begin(), listing.ports.end(),
            [](const SerialPortInfo& a, const SerialPortInfo& b) {
              return in_natural_order(a.device, b.device);
            });
  const PortHolderIndex holders(tree);
  const std::vector<std::string> consoles = active_consoles(tree);
  for (SerialPortInfo& port : listing.ports) {
    port.system_console =
        std::find(consoles.begin(), consoles.end(), last_part(port.device)) != consoles.end();
    port.access = judge_node_access(tree, port.device, user);
    if (port.system_console) {
      // Whatever the node allows: the programs refuse the console, and no
      // group would change that.
      port.access.may_open = false;
      port.access.group_to_join.clear();
      port.access.joined_but_not_active = false;
    }
    port.holders = holders.holders_of(port.device);
  }
  listing.mappings = current_port_mappings(tree);
  mark_mapped_ports(tree, listing.mappings, listing.ports);
  listing.brltty_pids = holders.processes_named("brltty");
  return listing;
}

std::optional<PortListing> list_host_ports(const std::string& root, std::FILE* err) {
  struct stat top {};
  if (::stat(root.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) {
    std::fprintf(err, "chprg-ports: %s is not a directory\n", root.c_str());
    return std::nullopt;
  }
  return make_port_listing(SystemTree(root), current_user());
}

}  // namespace chprg

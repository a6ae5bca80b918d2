#include "platform/port_map.h"

#include <algorithm>

namespace chprg {
namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_name(std::string_view a, std::string_view b, bool ignore_case) {
  if (!ignore_case) return a == b;
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return upper(x) == upper(y); });
}

std::string device_path(const HostPortNaming& naming, std::string_view named) {
  return naming.device_path != nullptr ? naming.device_path(named) : std::string(named);
}

}  // namespace

bool is_network_port(std::string_view device) {
  return device.starts_with(network_port_scheme);
}

std::string host_device_path(std::string_view named) {
  return device_path(host_port_naming(), named);
}

PortTarget map_port(std::string_view port_name, const HostPortNaming& naming,
                    const VariableLookup& lookup) {
  if (port_name.ends_with(':')) port_name.remove_suffix(1);
  PortTarget target;
  std::string_view fallback;
  if (same_name(port_name, "COM1", naming.port_names_ignore_case)) {
    target.port = "COM1";
    fallback = naming.com1_default;
  } else if (same_name(port_name, "COM2", naming.port_names_ignore_case)) {
    target.port = "COM2";
    fallback = naming.com2_default;
  } else {
    return target;
  }
  target.variable = "CHPRG_" + target.port;
  const std::optional<std::string> value = lookup(target.variable);
  target.variable_set = value.has_value();
  if (!value) {
    target.device = device_path(naming, fallback);
  } else if (!value->empty()) {
    target.device = is_network_port(*value) ? *value : device_path(naming, *value);
  }
  return target;
}

PortTarget map_port(std::string_view port_name) {
  return map_port(port_name, host_port_naming(), process_variable);
}

PortTarget map_port_word(std::string_view word, const HostPortNaming& naming,
                         const VariableLookup& lookup) {
  std::string name(word.ends_with(':') ? word.substr(0, word.size() - 1) : word);
  std::transform(name.begin(), name.end(), name.begin(), upper);
  if (name == "1") name = "COM1";
  if (name == "2") name = "COM2";
  if (name == "COM1" || name == "COM2") {
    HostPortNaming any_case = naming;
    any_case.port_names_ignore_case = true;
    return map_port(name, any_case, lookup);
  }
  PortTarget target;
  target.device = is_network_port(word) ? std::string(word) : device_path(naming, word);
  return target;
}

PortTarget map_port_word(std::string_view word) {
  return map_port_word(word, host_port_naming(), process_variable);
}

}  // namespace chprg

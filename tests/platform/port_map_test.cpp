// Where COM1 and COM2 lead, on every host's naming.
#include "platform/port_map.h"

#include <gtest/gtest.h>

#include <map>

namespace chprg {
namespace {

std::string windows_path(std::string_view named) {
  std::string path(named);
  if (path.ends_with(':')) path.pop_back();
  if (path.size() > 3 && (path.starts_with("COM") || path.starts_with("com"))) {
    return "\\\\.\\COM" + path.substr(3);
  }
  return path;
}

constexpr HostPortNaming posix{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"};
constexpr HostPortNaming windows{"COM1", "COM2", "COM7", true, windows_path};

VariableLookup variables(std::map<std::string, std::string> set) {
  return [set](const std::string& name) -> std::optional<std::string> {
    const auto found = set.find(name);
    if (found == set.end()) return std::nullopt;
    return found->second;
  };
}

TEST(PortMap, PortsLeadThroughTheirVariablesOrTheHostsDefaults) {
  const struct {
    const char* what;
    const HostPortNaming& naming;
    std::map<std::string, std::string> set;
    const char* port;
    const char* device;  // "" with variable_empty() or no port
    bool variable_set;
  } rows[] = {
      {"POSIX default", posix, {}, "COM1", "/dev/ttyS0", false},
      {"POSIX second default",
       posix,
       {{"CHPRG_COM1", "/dev/ttyUSB7"}},
       "COM2",
       "/dev/ttyS1",
       false},
      {"POSIX from the variable, a colon",
       posix,
       {{"CHPRG_COM1", "/dev/ttyUSB7"}},
       "COM1:",
       "/dev/ttyUSB7",
       true},
      {"POSIX names are exact", posix, {}, "com1", "", false},
      {"no such port", posix, {{"CHPRG_COM3", "/dev/ttyUSB0"}}, "COM3", "", false},
      {"a URL",
       posix,
       {{"CHPRG_COM2", "rfc2217://[::1]:7000"}},
       "COM2",
       "rfc2217://[::1]:7000",
       true},
      {"set but empty", posix, {{"CHPRG_COM1", ""}}, "COM1", "", true},
      {"Windows default", windows, {}, "COM1", "\\\\.\\COM1", false},
      {"Windows any case", windows, {{"CHPRG_COM1", "com12"}}, "com1:", "\\\\.\\COM12", true},
      {"Windows device path",
       windows,
       {{"CHPRG_COM2", "\\\\.\\COM3"}},
       "COM2",
       "\\\\.\\COM3",
       true},
      {"Windows URL", windows, {{"CHPRG_COM1", "rfc2217://h:1"}}, "COM1", "rfc2217://h:1", true},
      {"Windows set but empty", windows, {{"CHPRG_COM2", ""}}, "COM2", "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const PortTarget target = map_port(row.port, row.naming, variables(row.set));
    EXPECT_EQ(target.device, row.device);
    EXPECT_EQ(target.variable_set, row.variable_set);
    EXPECT_EQ(target.variable_empty(), row.variable_set && *row.device == '\0');
    EXPECT_EQ(target.network(), std::string_view(row.device).starts_with("rfc2217://"));
    if (!target.port.empty()) {
      EXPECT_EQ(target.variable, "CHPRG_" + target.port);
    }
  }
}

TEST(PortMap, AToolsPortWordIsAPortOrTheDeviceItNames) {
  const auto set = variables({{"CHPRG_COM1", "/dev/ttyACM0"}, {"CHPRG_COM2", ""}});
  const struct {
    const HostPortNaming& naming;
    const char* word;
    const char* port;
    const char* device;
  } rows[] = {
      {posix, "1", "COM1", "/dev/ttyACM0"},
      {posix, "com1:", "COM1", "/dev/ttyACM0"},
      {posix, "2", "COM2", ""},  // set but empty
      {posix, "/dev/ttyUSB3", "", "/dev/ttyUSB3"},
      {posix, "rfc2217://127.0.0.1:7000", "", "rfc2217://127.0.0.1:7000"},
      {windows, "COM9:", "", "\\\\.\\COM9"},
      {windows, "com1", "COM1", "/dev/ttyACM0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.word);
    const PortTarget target = map_port_word(row.word, row.naming, set);
    EXPECT_EQ(target.port, row.port);
    EXPECT_EQ(target.device, row.device);
  }
}

}  // namespace
}  // namespace chprg

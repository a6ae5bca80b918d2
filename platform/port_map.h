// Where COM1 and COM2 lead: the variable that names each port's device or
// network URL, the host's defaults, and how a name is told to be a network
// port. The programs, their hints and chprg-ports all map ports here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace chprg {

/// The scheme that names a network serial port (RFC 2217) in place of a
/// device.
inline constexpr std::string_view network_port_scheme = "rfc2217://";

/// True for a name that stands for a network serial port.
bool is_network_port(std::string_view device);

/// How a host names its ports.
struct HostPortNaming {
  /// The devices of COM1 and COM2 when their variables are not set.
  std::string_view com1_default;
  std::string_view com2_default;
  /// How an adapter's device is named on this host, for examples.
  std::string_view adapter_example;
  /// Whether "com1" names COM1 as well.
  bool port_names_ignore_case = false;
  /// The path the host opens for a device an operator names ("COM7" is
  /// "\\.\COM7" on Windows); the name itself where they are the same.
  std::string (*device_path)(std::string_view named) = nullptr;
};

/// This host's naming (platform/posix/ or platform/windows/).
const HostPortNaming& host_port_naming();

/// The path this host opens for a device an operator names.
std::string host_device_path(std::string_view named);

/// Reads one environment variable: nothing when it is not set.
using VariableLookup = std::function<std::optional<std::string>(const std::string& name)>;

/// The process's own environment, as the host keeps it (the wide one on
/// Windows, where a set but empty variable is kept too).
std::optional<std::string> process_variable(const std::string& name);

/// What a port leads to.
struct PortTarget {
  /// "COM1" or "COM2"; empty for a device named directly and for a name
  /// that is no port.
  std::string port;
  /// "CHPRG_COM1" for COM1, and whether it is set (also when set empty).
  std::string variable;
  bool variable_set = false;
  /// The device path or network URL opened for it; empty when the variable
  /// is set but empty, and for a name that is no port.
  std::string device;

  bool network() const { return is_network_port(device); }
  /// The variable is set to nothing: refused before anything is opened,
  /// whatever the host's default would have been.
  bool variable_empty() const { return variable_set && device.empty(); }
};

/// COM1 or COM2 ("COM1", "COM2", with or without a trailing colon) through
/// its variable, or the host's default when that is not set. Any other name
/// gives a target without a port or device.
PortTarget map_port(std::string_view port_name, const HostPortNaming& naming,
                    const VariableLookup& lookup);

/// The same on this host, with the process's environment.
PortTarget map_port(std::string_view port_name);

/// A port as an operator names it to a tool: COM1 and COM2 also as "1" and
/// "2", in any case, with or without a colon, through map_port(); anything
/// else is the device (or URL) it names, as the host opens it.
PortTarget map_port_word(std::string_view word, const HostPortNaming& naming,
                         const VariableLookup& lookup);
PortTarget map_port_word(std::string_view word);

}  // namespace chprg

// The serial ports of a Linux host, from sysfs: every tty of /sys/class/tty
// that has a device behind it, less the built-in UARTs without hardware,
// with the stable names udev gives them in /dev/serial/by-id.
#include <array>
#include <map>
#include <string>

#include "tools/ports/posix_port_listing.h"

namespace chprg {
namespace {

// The names of the UART types of the kernel's serial core (the tty's
// "type" attribute); 0 is a port with no UART found.
constexpr std::array<const char*, 13> uart_names{"",       "8250",  "16450",   "16550", "16550A",
                                                 "Cirrus", "16650", "16650V2", "16750", "Startech",
                                                 "16C950", "16654", "16850"};

std::string uart_description(const std::string& type) {
  std::size_t number = 0;
  for (const char c : type) {
    if (c < '0' || c > '9' || number > 1000) return "UART";
    number = number * 10 + static_cast<std::size_t>(c - '0');
  }
  if (number > 0 && number < uart_names.size()) return std::string(uart_names[number]) + " UART";
  return "UART (type " + type + ")";
}

// Ports of the 8250 driver that no firmware table described (ttyS4 to
// ttyS31 on most PCs) hang off this placeholder device; their type is 0,
// but older kernels showed a guessed type.
bool under_8250_placeholder(const std::string& device_dir) {
  constexpr std::string_view placeholder = "/sys/devices/platform/serial8250";
  return device_dir.starts_with(placeholder) &&
         (device_dir.size() == placeholder.size() || device_dir[placeholder.size()] == '/');
}

std::string driver_of(const SystemTree& tree, const std::string& directory) {
  const std::optional<std::string> target = tree.link_target(directory + "/driver");
  return target ? std::string(last_part(*target)) : std::string();
}

/// The hardware's own device: newer kernels put the serial core's port and
/// controller devices (driver "port", "ctrl") between it and the tty.
std::string hardware_device(const SystemTree& tree, std::string directory) {
  for (int level = 0; level < 3; ++level) {
    const std::string driver = driver_of(tree, directory);
    if (!driver.empty() && driver != "port" && driver != "ctrl") break;
    const std::optional<std::string> subsystem = tree.link_target(directory + "/subsystem");
    if (!subsystem || last_part(*subsystem) != "serial-base") break;
    directory = parent_of(directory);
  }
  return directory;
}

std::optional<UsbIdentity> usb_identity(const SystemTree& tree, std::string directory) {
  while (directory.starts_with("/sys/devices/") && directory != "/sys/devices") {
    if (const auto vendor = tree.read_line(directory + "/idVendor")) {
      UsbIdentity usb;
      usb.vendor_id = *vendor;
      usb.product_id = tree.read_line(directory + "/idProduct").value_or("");
      usb.manufacturer = tree.read_line(directory + "/manufacturer").value_or("");
      usb.product = tree.read_line(directory + "/product").value_or("");
      usb.serial_number = tree.read_line(directory + "/serial").value_or("");
      return usb;
    }
    directory = parent_of(directory);
  }
  return std::nullopt;
}

/// The by-id names of every node they lead to, looked up once for all ports.
std::map<std::string, std::vector<std::string>> stable_names(const SystemTree& tree) {
  std::map<std::string, std::vector<std::string>> names;
  for (const std::string& name : tree.names_in("/dev/serial/by-id")) {
    const std::string link = "/dev/serial/by-id/" + name;
    if (const std::optional<std::string> node = tree.resolve(link)) names[*node].push_back(link);
  }
  return names;
}

}  // namespace

std::vector<SerialPortInfo> list_serial_ports(const SystemTree& tree) {
  std::vector<SerialPortInfo> ports;
  const std::map<std::string, std::vector<std::string>> by_id = stable_names(tree);
  for (const std::string& name : tree.names_in("/sys/class/tty")) {
    const std::string tty = "/sys/class/tty/" + name;
    // Virtual consoles, pseudo-terminal masters and the like have no device.
    if (!tree.has_entry(tty + "/device")) continue;
    const std::optional<std::string> device_dir = tree.resolve(tty + "/device");
    if (!device_dir || under_8250_placeholder(*device_dir)) continue;
    const std::optional<std::string> type = tree.read_line(tty + "/type");
    if (type == "0") continue;

    SerialPortInfo port;
    port.device = "/dev/" + name;
    const std::string hardware = hardware_device(tree, *device_dir);
    port.driver = driver_of(tree, hardware);
    port.usb = usb_identity(tree, *device_dir);
    const std::optional<std::string> subsystem = tree.link_target(hardware + "/subsystem");
    const std::string bus = subsystem ? std::string(last_part(*subsystem)) : "";
    if (port.usb) {
      port.chip = known_adapter_chip(port.usb->vendor_id, port.usb->product_id);
      port.kind = "usb";
      port.description = !port.usb->product.empty() ? port.usb->product : "USB serial adapter";
    } else if (bus == "pci") {
      port.kind = "pci";
      port.description = type ? uart_description(*type) + " on a PCI card" : "PCI serial card";
    } else {
      port.kind = type ? "uart" : (bus.empty() ? "other" : bus);
      port.description = type ? uart_description(*type) : "serial port";
    }
    if (const std::optional<std::string> node = tree.resolve(port.device)) {
      if (const auto found = by_id.find(*node); found != by_id.end())
        port.stable_names = found->second;
    }
    ports.push_back(port);
  }
  return ports;
}

}  // namespace chprg

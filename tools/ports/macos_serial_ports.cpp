// The serial ports of a macOS host: the call-out devices /dev/cu.*, which
// open without waiting for carrier (the /dev/tty.* twin of each waits).
// The I/O Registry would add the USB identity; the name tells the adapter
// well enough here (cu.usbserial-A50285BI, cu.usbmodem1411).
#include <string>

#include "tools/ports/posix_port_listing.h"

namespace chprg {

std::vector<SerialPortInfo> list_serial_ports(const SystemTree& tree) {
  std::vector<SerialPortInfo> ports;
  for (const std::string& name : tree.names_in("/dev")) {
    if (!name.starts_with("cu.")) continue;
    const std::optional<struct stat> node = tree.status("/dev/" + name);
    if (!node || !(S_ISCHR(node->st_mode) || (!tree.is_host() && S_ISREG(node->st_mode)))) {
      continue;
    }
    SerialPortInfo port;
    port.device = "/dev/" + name;
    const bool usb = name.starts_with("cu.usbserial") || name.starts_with("cu.usbmodem") ||
                     name.starts_with("cu.SLAB_USBtoUART") || name.starts_with("cu.wchusbserial");
    // Bluetooth-Incoming-Port and debug consoles are no radio cable.
    if (name == "cu.Bluetooth-Incoming-Port" || name.starts_with("cu.debug-console")) continue;
    port.kind = usb ? "usb" : "other";
    port.description = usb ? "USB serial adapter" : "serial port";
    ports.push_back(port);
  }
  return ports;
}

}  // namespace chprg

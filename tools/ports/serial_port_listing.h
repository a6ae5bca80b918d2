// What chprg-ports tells about the serial ports of a host, found without
// opening any of them.
//
// Each host has its own way to find the ports; list_serial_ports() is
// defined once per host in its own file (linux_serial_ports.cpp,
// macos_serial_ports.cpp; a Windows one would read SERIALCOMM and SetupAPI).
// What a port's node allows the user, who holds it and where COM1 and COM2
// lead is found by the portable parts that follow.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/ports/node_access.h"
#include "tools/ports/system_tree.h"

namespace chprg {

/// The USB device a port belongs to.
struct UsbIdentity {
  std::string vendor_id;   // four hex digits, "0403"
  std::string product_id;  // "6001"
  std::string manufacturer;
  std::string product;
  std::string serial_number;
};

/// A process that holds a port.
struct PortHolder {
  pid_t pid = 0;
  std::string command;    // the process's name, as /proc tells it
  std::string how;        // "flock", "posix-lock", "lock-file", "open"
  bool stale = false;     // a lock file of a process that is gone
  std::string lock_file;  // the lock file's path, for "lock-file"
};

struct SerialPortInfo {
  std::string device;                     // "/dev/ttyUSB0"
  std::vector<std::string> stable_names;  // "/dev/serial/by-id/usb-FTDI_..."
  std::string driver;                     // "ftdi_sio"
  std::string kind;                       // "usb", "uart", "platform", "bluetooth", ...
  std::string description;                // "16550A UART", or the USB product
  std::optional<UsbIdentity> usb;
  NodeAccess access;
  std::vector<PortHolder> holders;
  std::vector<std::string> mapped_from;  // "COM1", "COM2"
};

/// Where one of the programs' ports leads now.
struct PortMapping {
  std::string port;      // "COM1"
  std::string variable;  // "CHPRG_COM1"
  std::string device;    // the path or URL
  bool from_variable = false;
  bool networked = false;
  bool listed = false;  // one of the ports listed
  bool exists = false;  // a local device that exists in the tree
};

struct PortListing {
  std::vector<SerialPortInfo> ports;
  std::vector<PortMapping> mappings;
  std::vector<pid_t> brltty_pids;
};

/// The host's serial ports in `tree`, in natural order of their names, with
/// only what the host's way of finding them gives: device, stable names,
/// driver, kind, description and USB identity.
std::vector<SerialPortInfo> list_serial_ports(const SystemTree& tree);

/// The whole listing: the ports with access, holders and mappings, and the
/// brltty processes.
PortListing make_port_listing(const SystemTree& tree, const UserIdentity& user);

}  // namespace chprg

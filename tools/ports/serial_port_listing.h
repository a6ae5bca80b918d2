// What chprg-ports tells about the serial ports of a host, found without
// opening any of them.
//
// Each host has its own way to find the ports and fill these in: POSIX hosts
// through their system tree (posix_port_listing.h), Windows through the
// registry's serial map and SetupAPI (windows_port_listing.cpp). The report
// (listing_report.h) is the same for all.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/ports/adapter_chips.h"

namespace chprg {

/// The device node of a port and what the user may do with it (POSIX).
struct NodeAccess {
  bool exists = false;
  std::string mode_text;  // "crw-rw----"
  std::string owner;      // a name, or the number when the tree names none
  std::string group;
  bool may_open = false;  // for reading and writing, as the programs open it
  /// When the user may not: the group that may (empty when no group may).
  std::string group_to_join;
  /// The tree lists the user in that group, but this login does not have it
  /// yet (added since the login).
  bool joined_but_not_active = false;
};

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
  std::string device;                     // "/dev/ttyUSB0", "COM3"
  std::string system_device;              // Windows: the driver's own name, "\\Device\\VCP0"
  std::vector<std::string> stable_names;  // "/dev/serial/by-id/usb-FTDI_..."
  std::string driver;                     // "ftdi_sio"
  std::string kind;                       // "usb", "uart", "platform", "bluetooth", ...
  std::string description;                // "16550A UART", or the USB product
  std::optional<UsbIdentity> usb;
  /// The adapter's chip, when its USB numbers are those of a known one.
  const AdapterChip* chip = nullptr;
  /// The tty is the active system console (the kernel's messages, a login):
  /// no radio port, whatever its node allows.
  bool system_console = false;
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
  /// The brltty processes running; nothing where the host has no brltty.
  std::optional<std::vector<pid_t>> brltty_pids;
  /// The ports are device nodes with a mode, owner and group (POSIX);
  /// Windows has none to show.
  bool has_nodes = true;
  /// Who holds a port can be seen from outside (POSIX); Windows tells only
  /// the program that tries to open it.
  bool holders_known = true;
};

}  // namespace chprg

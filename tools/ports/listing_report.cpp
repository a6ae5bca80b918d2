#include "tools/ports/listing_report.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/json_string.h"
#include "tools/ports/terminal_text.h"

namespace chprg {
namespace {

std::string_view brltty_chip(const SerialPortInfo& port) {
  return port.chip != nullptr && port.chip->taken_by_brltty ? port.chip->chip : std::string_view();
}

/// A line of the text listing: whatever the system named in it shown so
/// that a terminal only displays it.
void add_line(std::string& out, const std::string& text) {
  out += terminal_text(text);
  out += '\n';
}

std::string pid_text(const PortHolder& holder) {
  std::string text = holder.command.empty() ? "a process" : holder.command;
  if (holder.pid > 0) text += " (pid " + std::to_string(holder.pid) + ")";
  return text;
}

std::vector<std::string> warnings_of(const PortListing& listing) {
  std::vector<std::string> warnings;
  if (listing.brltty_pids && !listing.brltty_pids->empty()) {
    std::string pids;
    for (const pid_t pid : *listing.brltty_pids) {
      pids += (pids.empty() ? "" : ", ") + std::to_string(pid);
    }
    std::string text = "brltty is running (pid " + pids +
                       "): its device rules take USB serial adapters with some chips (CH340/CH341 "
                       "1a86:7523, CP210x 10c4:ea60) for Braille displays, and the adapter's port "
                       "vanishes as soon as it appears. Without a Braille display: sudo systemctl "
                       "mask brltty-udev.service brltty.service, or remove the brltty package.";
    for (const SerialPortInfo& port : listing.ports) {
      if (const std::string_view chip = brltty_chip(port); !chip.empty()) {
        text += " " + port.device + " is such an adapter (" + std::string(chip) + ").";
      }
    }
    warnings.push_back(text);
  }
  return warnings;
}

std::string mapping_text(const PortMapping& mapping) {
  if (mapping.from_variable && mapping.device.empty()) {
    return mapping.variable + " is set but empty: the programs refuse the port";
  }
  std::string text = mapping.device;
  text += mapping.from_variable ? " (" + mapping.variable + ")"
                                : " (the default; " + mapping.variable + " is not set)";
  if (mapping.networked) {
    text += ": a networked port; chprg-ports --watch " + mapping.port + " shows its lines";
  } else if (!mapping.exists) {
    text += ": no such device here";
  } else if (!mapping.listed) {
    text += ": not one of the serial ports listed";
  }
  return text;
}

std::string usb_text(const UsbIdentity& usb, const AdapterChip* chip) {
  std::string text = "usb " + usb.vendor_id + ":" + usb.product_id;
  if (chip != nullptr) text += ", chip " + std::string(chip->chip);
  if (!usb.manufacturer.empty()) text += ", " + usb.manufacturer;
  if (!usb.serial_number.empty()) text += ", serial " + usb.serial_number;
  return text;
}

}  // namespace

std::string access_advice(const SerialPortInfo& port) {
  const NodeAccess& access = port.access;
  if (port.system_console) {
    return "it is the system console (the kernel's messages and a login prompt use it), and the "
           "programs refuse it: connect the radio to another port, or take the console off this "
           "one (console=" +
           port.device.substr(port.device.rfind('/') + 1) +
           " on the kernel's command line, and its serial-getty service)";
  }
  if (access.may_open) return {};
  if (!access.exists) {
    return "there is no device node " + port.device + " (the system has not made it yet)";
  }
  const std::string node = "(" + access.mode_text + " " + access.owner + " " + access.group + ")";
  if (!access.group_to_join.empty() && access.joined_but_not_active) {
    return "you are in group " + access.group_to_join + " since your login began " + node +
           ": log out and in again, or run newgrp " + access.group_to_join;
  }
  if (!access.group_to_join.empty()) {
    return "only group " + access.group_to_join + " may open it " + node + ": sudo usermod -aG " +
           access.group_to_join + " $USER, then log out and in again";
  }
  return "only its owner " + access.owner + " may open it " + node +
         ": a udev rule can give it to a group such as dialout";
}

std::string holder_text(const PortHolder& holder) {
  if (holder.how == "flock") {
    return "locked by " + pid_text(holder) + ": the programs cannot open it until that ends";
  }
  if (holder.how == "posix-lock" || holder.how == "ofd-lock") {
    return "locked by " + pid_text(holder) +
           " with a record lock: it is using the port, and the programs would share it";
  }
  if (holder.how == "lock-file") {
    const std::string& file = holder.lock_file;
    if (holder.stale) {
      return "a stale lock file " + file +
             (holder.pid > 0 ? " of pid " + std::to_string(holder.pid) + ", which has ended" : "") +
             ": terminal programs refuse the port until it is removed";
    }
    return "a lock file " + file + " of " + pid_text(holder) + ": it is using the port";
  }
  return "open in " + pid_text(holder) +
         " without a lock: it may read the radio's bytes and change the lines";
}

std::string format_listing_text(const PortListing& listing) {
  std::string out;
  if (listing.ports.empty()) add_line(out, "No serial ports found.");
  for (const SerialPortInfo& port : listing.ports) {
    std::string head = port.device + "  " + port.description;
    if (port.usb) head += " (" + usb_text(*port.usb, port.chip) + ")";
    if (!port.driver.empty()) head += ", driver " + port.driver;
    for (const std::string& com : port.mapped_from) head += "  [" + com + "]";
    if (port.system_console) head += "  [system console]";
    add_line(out, head);
    if (!port.system_device.empty()) add_line(out, "    device name  " + port.system_device);
    for (const std::string& name : port.stable_names) add_line(out, "    stable name  " + name);
    if (port.chip != nullptr && !port.chip->note.empty()) {
      add_line(out, "    note         " + std::string(port.chip->note));
    }
    if (!listing.has_nodes) {
      // No node to judge: whether the user may open it shows only at the open.
    } else if (port.access.may_open) {
      add_line(out, "    access       yes (" + port.access.mode_text + " " + port.access.owner +
                        " " + port.access.group + ")");
    } else {
      add_line(out, "    access       no: " + access_advice(port));
    }
    if (!listing.holders_known) {
      add_line(out, "    held by      unknown: only opening it tells (chprg-ports --watch " +
                        port.device + ")");
    } else if (port.holders.empty()) {
      add_line(out, "    held by      nobody");
    }
    for (const PortHolder& holder : port.holders) {
      add_line(out, "    held by      " + holder_text(holder));
    }
  }
  out += '\n';
  for (const PortMapping& mapping : listing.mappings) {
    add_line(out, mapping.port + "  " + mapping_text(mapping));
  }
  for (const std::string& warning : warnings_of(listing)) {
    out += '\n';
    add_line(out, "warning: " + warning);
  }
  return out;
}

std::string format_listing_json(const PortListing& listing) {
  std::string out = "{\"ports\":[";
  bool first_port = true;
  for (const SerialPortInfo& port : listing.ports) {
    out += first_port ? "" : ",";
    first_port = false;
    out += "{\"device\":" + json_string(port.device);
    if (!port.system_device.empty()) out += ",\"system_device\":" + json_string(port.system_device);
    out += ",\"stable_names\":[";
    for (std::size_t i = 0; i < port.stable_names.size(); ++i) {
      out += (i ? "," : "") + json_string(port.stable_names[i]);
    }
    out += "],\"driver\":" + json_string(port.driver) + ",\"kind\":" + json_string(port.kind) +
           ",\"description\":" + json_string(port.description) + ",\"usb\":";
    if (port.usb) {
      out += "{\"vendor_id\":" + json_string(port.usb->vendor_id) +
             ",\"product_id\":" + json_string(port.usb->product_id) +
             ",\"manufacturer\":" + json_string(port.usb->manufacturer) +
             ",\"product\":" + json_string(port.usb->product) +
             ",\"serial_number\":" + json_string(port.usb->serial_number) + "}";
    } else {
      out += "null";
    }
    out += ",\"chip\":" + (port.chip ? json_string(port.chip->chip) : std::string("null")) +
           ",\"chip_note\":" +
           (port.chip && !port.chip->note.empty() ? json_string(port.chip->note)
                                                  : std::string("null")) +
           ",\"console\":" + json_bool(port.system_console);
    if (listing.has_nodes) {
      const NodeAccess& access = port.access;
      out += ",\"node\":{\"exists\":" + std::string(json_bool(access.exists)) +
             ",\"mode\":" + json_string(access.mode_text) +
             ",\"owner\":" + json_string(access.owner) + ",\"group\":" + json_string(access.group) +
             "}";
      out += ",\"access\":{\"may_open\":" + std::string(json_bool(access.may_open)) +
             ",\"join_group\":" +
             (access.group_to_join.empty() ? "null" : json_string(access.group_to_join)) +
             ",\"joined_but_not_active\":" + json_bool(access.joined_but_not_active) +
             ",\"advice\":" + json_string(access_advice(port)) + "}";
    } else {
      out += ",\"node\":null,\"access\":null";
    }
    if (listing.holders_known) {
      out += ",\"holders\":[";
      for (std::size_t i = 0; i < port.holders.size(); ++i) {
        const PortHolder& holder = port.holders[i];
        out += std::string(i ? "," : "") + "{\"pid\":" + std::to_string(holder.pid) +
               ",\"command\":" + json_string(holder.command) +
               ",\"how\":" + json_string(holder.how) + ",\"stale\":" + json_bool(holder.stale) +
               ",\"meaning\":" + json_string(holder_text(holder)) + "}";
      }
      out += "]";
    } else {
      out += ",\"holders\":null";
    }
    out += ",\"com\":[";
    for (std::size_t i = 0; i < port.mapped_from.size(); ++i) {
      out += (i ? "," : "") + json_string(port.mapped_from[i]);
    }
    out += "]}";
  }
  out += "],\"com\":{";
  for (std::size_t i = 0; i < listing.mappings.size(); ++i) {
    const PortMapping& m = listing.mappings[i];
    out += std::string(i ? "," : "") + json_string(m.port) +
           ":{\"device\":" + json_string(m.device) + ",\"variable\":" + json_string(m.variable) +
           ",\"from_variable\":" + json_bool(m.from_variable) +
           ",\"networked\":" + json_bool(m.networked) + ",\"exists\":" + json_bool(m.exists) +
           ",\"listed\":" + json_bool(m.listed) + "}";
  }
  out += "}";
  if (listing.brltty_pids) {
    out += ",\"brltty\":{\"running\":" + std::string(json_bool(!listing.brltty_pids->empty())) +
           ",\"pids\":[";
    for (std::size_t i = 0; i < listing.brltty_pids->size(); ++i) {
      out += (i ? "," : "") + std::to_string((*listing.brltty_pids)[i]);
    }
    out += "]}";
  }
  out += ",\"warnings\":[";
  const std::vector<std::string> warnings = warnings_of(listing);
  for (std::size_t i = 0; i < warnings.size(); ++i)
    out += (i ? "," : "") + json_string(warnings[i]);
  out += "]}\n";
  return out;
}

}  // namespace chprg

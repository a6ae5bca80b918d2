// The listing as chprg-ports shows it: text for a person, JSON for scripts.
#pragma once

#include <string>

#include "tools/ports/serial_port_listing.h"

namespace chprg {

/// One block per port (device, what it is, its chip and console marks,
/// stable names, a note on the chip, access, holders), then where COM1 and
/// COM2 lead, then warnings; each line ends in '\n'. Names and strings of
/// the system are shown with terminal_text(): no byte of them can act on a
/// terminal or end a line, and none is left out.
std::string format_listing_text(const PortListing& listing);

/// One JSON document with the same content:
///   {"ports": [{"device", "system_device" (Windows only), "stable_names": [...],
///               "driver", "kind",
///               "description", "usb": {"vendor_id", "product_id",
///               "manufacturer", "product", "serial_number"} or null,
///               "chip" ("PL2303", "CH340", ...) or null,
///               "chip_note" (what users of that chip meet) or null,
///               "console" (the active system console),
///               "node": {"exists", "mode", "owner", "group"},
///               "access": {"may_open", "join_group" (or null),
///                          "joined_but_not_active", "advice"},
///               "holders": [{"pid", "command", "how", "stale", "meaning"}],
///               "com": ["COM1", ...]}],
///   ("node", "access" and "holders" are null where the host has no nodes or
///   cannot see holders: Windows),
///    "com": {"COM1": {"device", "variable", "from_variable", "networked",
///                     "exists", "listed"}, "COM2": {...}},
///    "brltty": {"running", "pids": [...]} (not on Windows, which has none),
///    "warnings": ["..."]}
/// followed by '\n'. Strings carry the system's bytes exactly (bytes that
/// are not UTF-8 as U+FFFD).
std::string format_listing_json(const PortListing& listing);

/// What to do about access to the port, one sentence (empty when the user
/// may open it).
std::string access_advice(const SerialPortInfo& port);

/// What a holder means for the programs, one sentence.
std::string holder_text(const PortHolder& holder);

}  // namespace chprg

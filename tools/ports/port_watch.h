// chprg-ports --watch: one port opened as the programs open it, its modem
// lines shown as they are and at every change, nothing sent.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace chprg {

struct WatchOptions {
  std::string port;  // "COM1", "COM2", a device path or an rfc2217:// URL
  std::optional<double> seconds;
  bool json = false;
};

/// Opens the port with the programs' line settings (DTR on, RTS off),
/// shows the lines on `out` with the time and a sentence each, first all
/// of them and then every change, until the watch is stopped, and closes
/// the port, which drops DTR. A device without modem lines is said to have
/// none. Failures go to `err` with what to do. Returns the exit status: 0,
/// or 1 when the port cannot be opened or is lost.
int watch_port(const WatchOptions& options, std::FILE* out, std::FILE* err);

}  // namespace chprg

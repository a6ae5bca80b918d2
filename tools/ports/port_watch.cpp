#include "tools/ports/port_watch.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <memory>
#include <system_error>

#include "link/serial_link.h"
#include "platform/posix/posix_serial_ports.h"
#include "platform/posix/rfc2217_serial_device.h"
#include "tools/ports/json_text.h"
#include "tools/ports/line_meaning.h"
#include "tools/ports/listing_report.h"
#include "tools/ports/port_holders.h"
#include "tools/ports/serial_port_listing.h"
#include "tools/ports/watch_stop.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;

// A local port answers at once; a networked one is asked over the network
// each time, so it is asked less often.
constexpr auto local_interval = 10ms;
constexpr auto networked_interval = 50ms;

std::string error_text(HostError error) {
  return std::make_error_code(error).message();
}

/// The wall-clock time now, "14:03:27.125".
std::string time_of_day() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

std::string settings_text(const LineSettings& line) {
  return std::to_string(line.baud) + " baud " + std::to_string(line.data_bits) + line.parity +
         std::to_string(line.stop_bits);
}

/// What the listing knows about a local device that would not open.
void explain_open_failure(const std::string& device, HostError error, std::FILE* err) {
  const SystemTree tree;
  if (error == std::errc::no_such_file_or_directory || error == std::errc::no_such_device) {
    std::fputs("chprg-ports: chprg-ports without --watch lists the serial ports.\n", err);
    return;
  }
  SerialPortInfo port;
  port.device = device;
  if (error == std::errc::permission_denied) {
    port.access = judge_node_access(tree, device, current_user());
    if (const std::string advice = access_advice(port); !advice.empty()) {
      std::fprintf(err, "chprg-ports: %s\n", advice.c_str());
    }
  } else if (error == std::errc::operation_would_block) {
    for (const PortHolder& holder : find_port_holders(tree, device)) {
      std::fprintf(err, "chprg-ports: %s\n", holder_text(port, holder).c_str());
    }
  }
}

class WatchPrinter {
 public:
  WatchPrinter(std::FILE* out, bool json) : out_(out), json_(json) {}

  void opened(const std::string& port, const std::string& device, const LineSettings& line,
              bool takes_keys) {
    if (json_) {
      print("{\"event\":\"open\",\"time\":" + json_string(time_of_day()) +
            ",\"port\":" + json_string(port) + ",\"device\":" + json_string(device) +
            ",\"settings\":" + json_string(settings_text(line)) +
            ",\"dtr\":true,\"rts\":" + json_bool(line.rts_asserted) + "}");
      return;
    }
    std::string named = port == device ? device : port + " (" + device + ")";
    print("Watching " + named + ": " + settings_text(line) + ", DTR on, RTS " +
          (line.rts_asserted ? "on" : "off") + "; nothing is sent. " +
          (takes_keys ? "Press a key or Ctrl-C to stop." : "Ctrl-C stops."));
  }

  void change(const LineChange& change, double elapsed_s) {
    if (json_) {
      print("{\"event\":\"line\",\"time\":" + json_string(time_of_day()) +
            ",\"elapsed_s\":" + seconds_text(elapsed_s) + ",\"line\":" + json_string(change.line) +
            ",\"asserted\":" + json_bool(change.asserted) +
            ",\"meaning\":" + json_string(change.meaning) + "}");
      return;
    }
    print(time_of_day() + "  " + change.line +
          (change.asserted ? " asserted: " : " not asserted: ") + change.meaning);
  }

  void no_modem_lines(const std::string& device) {
    const std::string meaning =
        device +
        " has no modem lines (a pseudo-terminal, or a driver without modem control): "
        "CTS cannot be shown, and the programs would always find it not asserted.";
    if (json_) {
      print("{\"event\":\"no_modem_lines\",\"time\":" + json_string(time_of_day()) +
            ",\"device\":" + json_string(device) + ",\"meaning\":" + json_string(meaning) + "}");
    } else {
      print(time_of_day() + "  " + meaning);
    }
  }

  void lost(HostError error) {
    const std::string text = "the port was lost: " + error_text(error) + ".";
    if (json_) {
      print("{\"event\":\"lost\",\"time\":" + json_string(time_of_day()) +
            ",\"error\":" + json_string(error_text(error)) + "}");
    } else {
      print(time_of_day() + "  " + text);
    }
  }

  /// `stopped`: ended by `reason` (a key, Ctrl-C, ...); else ended for it.
  void ended(const char* reason, bool stopped) {
    if (json_) {
      print("{\"event\":\"end\",\"time\":" + json_string(time_of_day()) +
            ",\"reason\":" + json_string(reason) + "}");
    } else if (stopped) {
      print(time_of_day() + "  Stopped by " + std::string(reason) +
            "; DTR dropped and the port closed.");
    } else {
      print(time_of_day() + "  The port is closed.");
    }
  }

 private:
  static std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
  }
  void print(const std::string& line) {
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);  // each change as it happens, also into a pipe
  }

  std::FILE* out_;
  bool json_;
};

}  // namespace

std::string watched_device(const std::string& port) {
  std::string name = port;
  if (name.ends_with(':')) name.pop_back();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (name == "1") name = "COM1";
  if (name == "2") name = "COM2";
  if (name == "COM1" || name == "COM2") return serial_device_path(name);
  return port;
}

int watch_port(const WatchOptions& options, std::FILE* out, std::FILE* err) {
  const std::string device = watched_device(options.port);
  // The fixed settings text always interprets; the link's tests hold it to that.
  const LineSettings line = interpret_link_settings(link_settings_text).value().line;
  const bool networked = device.starts_with(rfc2217_url_prefix);
  HostResult<std::unique_ptr<SerialDevice>> opened =
      networked ? open_rfc2217_device(device, line) : open_serial_device(device, line);
  if (!opened.ok()) {
    std::fprintf(err, "chprg-ports: cannot open %s%s: %s\n", options.port.c_str(),
                 device == options.port ? "" : (" (" + device + ")").c_str(),
                 error_text(opened.error).c_str());
    if (!networked) explain_open_failure(device, opened.error, err);
    return 1;
  }
  SerialDevice& port = *opened.value;

  const std::unique_ptr<WatchStop> stop = make_watch_stop(options.seconds);
  WatchPrinter printer(out, options.json);
  const std::string shown_port = device == options.port ? device : options.port;
  printer.opened(shown_port, device, line, stop->takes_keys());

  const auto started = std::chrono::steady_clock::now();
  std::optional<ModemLines> shown;
  std::optional<StopReason> reason;
  const char* ending = nullptr;  // why the watch ended when nothing stopped it
  int status = 0;
  while (!reason) {
    const HostResult<ModemLines> lines = port.modem_lines();
    if (lines.error == std::errc::operation_not_supported) {
      printer.no_modem_lines(device);
      ending = "no modem lines";
      break;
    }
    if (!lines.ok()) {
      printer.lost(lines.error);
      ending = "the port lost";
      status = 1;
      break;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (const LineChange& change : line_changes(shown, lines.value)) {
      printer.change(change, elapsed);
    }
    shown = lines.value;
    reason = stop->wait(networked ? networked_interval : local_interval);
  }
  port.close();
  printer.ended(reason ? stop_reason_text(*reason) : ending, reason.has_value());
  return status;
}

}  // namespace chprg

#include "tools/ports/port_watch.h"

#include <chrono>
#include <memory>
#include <system_error>

#include "link/serial_link.h"
#include "platform/json_string.h"
#include "platform/platform.h"
#include "tools/ports/line_meaning.h"
#include "tools/ports/time_of_day.h"
#include "tools/ports/watch_stop.h"
#include "tools/ports/watched_port.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;

// A local port is asked for its lines this often; a networked one tells each
// change itself, and is waited for this long between looks at the stop.
constexpr auto local_interval = 10ms;
constexpr auto networked_interval = 50ms;

std::string error_text(HostError error) {
  // The host's own text for a busy port says nothing of why.
  if (error == std::errc::operation_would_block) return "another program holds its lock";
  // The system's own words, as the programs' hints give them.
  return std::string(host_platform().system.error_words(error));
}

std::string settings_text(const LineSettings& line) {
  return std::to_string(line.baud) + " baud " + std::to_string(line.data_bits) + line.parity +
         std::to_string(line.stop_bits);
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

  /// A change seen `age` ago (0: now).
  void change(const LineChange& change, double elapsed_s,
              std::chrono::nanoseconds age = std::chrono::nanoseconds(0)) {
    const std::string at = time_of_day_before(age);
    if (json_) {
      print("{\"event\":\"line\",\"time\":" + json_string(at) +
            ",\"elapsed_s\":" + seconds_text(elapsed_s) + ",\"line\":" + json_string(change.line) +
            ",\"asserted\":" + json_bool(change.asserted) +
            ",\"meaning\":" + json_string(change.meaning) + "}");
      return;
    }
    print(at + "  " + change.line + (change.asserted ? " asserted: " : " not asserted: ") +
          change.meaning);
  }

  /// `networked`: a server that never reported a modem state.
  void no_modem_lines(const std::string& device, bool networked) {
    const std::string meaning =
        device +
        (networked ? " reports no modem lines (the server answered no question for them)"
                   : " has no modem lines (a pseudo-terminal, or a driver without modem control)") +
        ": CTS cannot be shown, and the programs would always find it not asserted.";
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

int watch_port(const WatchOptions& options, std::FILE* out, std::FILE* err) {
  const PortTarget target = watched_target(options.port);
  const std::string& device = target.device;
  // The fixed settings text always interprets; the link's tests hold it to that.
  const LineSettings line = interpret_link_settings(link_settings_text).value().line;
  const bool networked = target.network();
  HostResult<std::unique_ptr<SerialDevice>> opened = open_watched_port(target, line);
  if (!opened.ok()) {
    std::fprintf(err, "chprg-ports: cannot open %s%s: %s\n", options.port.c_str(),
                 device == options.port || device.empty() ? "" : (" (" + device + ")").c_str(),
                 error_text(opened.error).c_str());
    explain_open_failure(target, opened.error, err);
    return 1;
  }
  SerialDevice& port = *opened.value;

  const std::unique_ptr<WatchStop> stop = make_watch_stop(options.seconds);
  WatchPrinter printer(out, options.json);
  printer.opened(options.port, device, line, stop->takes_keys());

  const auto started = std::chrono::steady_clock::now();
  std::optional<ModemLines> shown;
  const auto arrival = [](std::int64_t at_ns) {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(at_ns)));
  };
  const auto show = [&](const ModemLines& lines, std::chrono::steady_clock::time_point at) {
    const double elapsed = std::chrono::duration<double>(at - started).count();
    const auto age = std::chrono::steady_clock::now() - at;
    for (const LineChange& change : line_changes(shown, lines)) {
      printer.change(change, elapsed, age);
    }
    shown = lines;
  };
  std::optional<StopReason> reason;
  const char* ending = nullptr;  // why the watch ended when nothing stopped it
  int status = 0;
  while (!reason) {
    // A port that tells each change is shown each one, with its own time;
    // the others are asked.
    if (networked && shown) {
      const HostResult<std::vector<ModemLinesReport>> reports =
          port.modem_line_reports(networked_interval);
      if (reports.ok()) {
        for (const ModemLinesReport& report : reports.value) {
          show(report.lines, arrival(report.at_ns));
        }
        reason = stop->wait(0ms);
        continue;
      }
      if (reports.error != std::errc::operation_not_supported) {
        printer.lost(reports.error);
        ending = "the port lost";
        status = 1;
        break;
      }
    }
    const HostResult<ModemLines> lines = port.modem_lines();
    // A server that never reported a modem state has no lines to show.
    if (lines.error == std::errc::operation_not_supported ||
        (lines.error == std::errc::timed_out && !shown)) {
      printer.no_modem_lines(device, lines.error == std::errc::timed_out);
      ending = "no modem lines";
      break;
    }
    if (!lines.ok()) {
      printer.lost(lines.error);
      ending = "the port lost";
      status = 1;
      break;
    }
    show(lines.value, std::chrono::steady_clock::now());
    reason = stop->wait(networked ? 0ms : local_interval);
  }
  port.close();
  printer.ended(reason ? stop_reason_text(*reason) : ending, reason.has_value());
  return status;
}

}  // namespace chprg

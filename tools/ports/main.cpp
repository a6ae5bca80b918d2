// chprg-ports: the serial ports the programs could use, and the lines of one.
//
//   chprg-ports [--json] [--root DIR]
//   chprg-ports --watch PORT [--seconds N] [--json]
//
// The listing reads the system tree (sysfs, /dev, /proc, /etc/group) on
// POSIX hosts, the registry's serial map and SetupAPI on Windows, and opens
// no device. --watch opens one port as the programs do and shows its
// modem lines until a key, Ctrl-C, a signal or N seconds. Exit status 0;
// 1 when the port to watch cannot be opened or is lost; 2 for wrong
// arguments or a tree that cannot be read.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tools/argument_reader.h"
#include "tools/host_line_ends.h"
#include "tools/ports/host_listing.h"
#include "tools/ports/listing_report.h"
#include "tools/ports/port_watch.h"
#include "tools/standard_output.h"

#ifndef CHPRG_VERSION
#define CHPRG_VERSION "unknown"
#endif

namespace chprg {
namespace {

constexpr int usage_error_status = 2;

#if defined(_WIN32)
const char usage[] =
    "usage: chprg-ports [--json]\n"
    "       chprg-ports --watch PORT [--seconds N] [--json]\n"
    "Lists the COM ports the programs could use, without opening any: the port,\n"
    "its device name, friendly name and USB identity, and where COM1 and COM2\n"
    "lead now (CHPRG_COM1, CHPRG_COM2). Whether another program holds a port,\n"
    "Windows tells only to a program that opens it: --watch does.\n"
    "  --json       one JSON document instead of text\n"
    "  --watch PORT open PORT (COM1, COM2, COMn, \\\\.\\COMn or an rfc2217:// URL) as\n"
    "               the programs do, DTR on and RTS off, send nothing, and show CTS,\n"
    "               DSR, DCD and RI and every change until a key or Ctrl-C\n"
    "  --seconds N  end the watch after N seconds\n"
    "  -h, --help   show this text\n"
    "      --version  show the version\n"
    "Exit status: 0 done, 1 the port to watch cannot be opened or was lost,\n"
    "2 wrong arguments or a registry that cannot be read.\n";

#else
const char usage[] =
    "usage: chprg-ports [--json] [--root DIR]\n"
    "       chprg-ports --watch PORT [--seconds N] [--json]\n"
    "Lists the serial ports the programs could use, without opening any: the device,\n"
    "its stable name, driver and USB identity, whether you may open it (and which\n"
    "group to join if not), whether another program holds it, and where COM1 and\n"
    "COM2 lead now (CHPRG_COM1, CHPRG_COM2).\n"
    "  --json       one JSON document instead of text\n"
    "  --root DIR   read the system tree (sys, dev, proc, etc) under DIR instead of /\n"
    "  --watch PORT open PORT (COM1, COM2, a device or an rfc2217:// URL) as the\n"
    "               programs do, DTR on and RTS off, send nothing, and show CTS, DSR,\n"
    "               DCD and RI and every change until a key, Ctrl-C or a signal\n"
    "  --seconds N  end the watch after N seconds\n"
    "  -h, --help   show this text\n"
    "      --version  show the version\n"
    "Exit status: 0 done, 1 the port to watch cannot be opened or was lost,\n"
    "2 wrong arguments or a tree that cannot be read.\n";
#endif

struct Arguments {
  bool json = false;
  bool help = false;
  bool version = false;
  std::string root = "/";
  std::optional<std::string> watch;
  std::optional<double> seconds;
};

std::optional<double> parse_seconds(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end == nullptr || *end != '\0' || !(value >= 0) || value > 1e7) return std::nullopt;
  return value;
}

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments a;
  bool root_given = false;
  ArgumentReader arguments(argc, argv);
  while (arguments.more()) {
    const std::string_view arg = arguments.next();
    if (arg == "--json") {
      a.json = true;
    } else if (arg == "-h" || arg == "--help") {
      a.help = true;
    } else if (arg == "--version") {
      a.version = true;
    } else if (arg == "--root") {
      const auto v = arguments.value();
      if (!v || v->empty()) {
        std::fputs("chprg-ports: --root needs a directory\n", stderr);
        return std::nullopt;
      }
      a.root = std::string(*v);
      root_given = true;
    } else if (arg == "--watch") {
      const auto v = arguments.value();
      if (!v || v->empty()) {
        std::fputs("chprg-ports: --watch needs a port\n", stderr);
        return std::nullopt;
      }
      a.watch = std::string(*v);
    } else if (arg == "--seconds") {
      const auto v = arguments.value();
      a.seconds = v ? parse_seconds(*v) : std::nullopt;
      if (!a.seconds) {
        std::fputs("chprg-ports: --seconds needs a number of seconds\n", stderr);
        return std::nullopt;
      }
    } else {
      std::fprintf(stderr, "chprg-ports: unknown argument '%.*s'\n", static_cast<int>(arg.size()),
                   arg.data());
      return std::nullopt;
    }
  }
  if (a.watch && root_given) {
    std::fputs("chprg-ports: --watch opens a port of this host; it takes no --root\n", stderr);
    return std::nullopt;
  }
  if (a.seconds && !a.watch) {
    std::fputs("chprg-ports: --seconds belongs to --watch\n", stderr);
    return std::nullopt;
  }
  return a;
}

int list_ports(const Arguments& args) {
  const std::optional<PortListing> listing = list_host_ports(args.root, stderr);
  if (!listing) return usage_error_status;
  const std::string text =
      args.json ? format_listing_json(*listing) : format_listing_text(*listing);
  // Written whole: a NUL the system gave must not end the report.
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && written ? 0 : usage_error_status;
}

}  // namespace
}  // namespace chprg

int main(int argc, char** argv) {
  // The listing and the watch, on both streams.
  chprg::end_lines_as_host_text(stdout);
  chprg::end_lines_as_host_text(stderr);
  const auto args = chprg::parse_arguments(argc, argv);
  if (!args) {
    std::fputs("Try 'chprg-ports --help'.\n", stderr);
    return chprg::usage_error_status;
  }
  if (args->help) {
    std::fputs(chprg::usage, stdout);
    return chprg::with_output_checked("chprg-ports", 0);
  }
  if (args->version) {
    std::puts("chprg-ports " CHPRG_VERSION);
    return chprg::with_output_checked("chprg-ports", 0);
  }
  if (args->watch) {
    return chprg::with_output_checked(
        "chprg-ports",
        chprg::watch_port({*args->watch, args->seconds, args->json}, stdout, stderr));
  }
  return chprg::with_output_checked("chprg-ports", chprg::list_ports(*args));
}

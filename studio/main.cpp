// chprg-studio: the channel editor and programmer in the browser.
//
//   chprg-studio [--no-browser] [--listen PORT] [FILE]
//
// Serves the page on 127.0.0.1:PORT (a free port when PORT is 0 or not
// given), prints "chprg-studio: http://127.0.0.1:PORT/#token=TOKEN" on
// standard output and opens the user's browser there unless --no-browser.
// FILE is the channel file to edit, QDT4261.FRQ in the current folder by
// default; its folder is the working folder. Ends on Ctrl-C or SIGTERM, on
// the page's Quit, or 5 minutes after the last page closed. Exit status 0,
// or 2 for bad arguments or an address that cannot be listened on.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "studio/browser_launch.h"
#include "studio/quit_request.h"
#include "studio/session_token.h"
#include "studio/studio_server.h"

#ifndef CHPRG_VERSION
#define CHPRG_VERSION "0"
#endif

namespace chprg {
namespace {

const char usage[] =
    "usage: chprg-studio [--no-browser] [--listen PORT] [FILE]\n"
    "  FILE          the channel file to edit (default QDT4261.FRQ in the current folder);\n"
    "                its folder is the working folder\n"
    "  --listen PORT serve on 127.0.0.1:PORT (0, the default: a free port)\n"
    "  --no-browser  only print the address; open it yourself\n"
    "The ports are COM1 and COM2 as the programs map them (CHPRG_COM1, CHPRG_COM2).\n"
    "See chprg-studio(1).\n";

struct Arguments {
  bool browser = true;
  int port = 0;
  std::string file = "QDT4261.FRQ";
};

std::optional<Arguments> parse_arguments(int argc, char** argv, int& status) {
  Arguments arguments;
  bool file_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      status = 0;
      return std::nullopt;
    }
    if (arg == "--version") {
      std::puts("chprg-studio " CHPRG_VERSION);
      status = 0;
      return std::nullopt;
    }
    if (arg == "--no-browser") {
      arguments.browser = false;
    } else if (arg == "--listen" && i + 1 < argc) {
      const std::string text = argv[++i];
      char* end = nullptr;
      const long port = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "chprg-studio: --listen takes a port number 0-65535, not %s\n",
                     text.c_str());
        status = 2;
        return std::nullopt;
      }
      arguments.port = static_cast<int>(port);
    } else if (!arg.starts_with("--") && !file_given) {
      arguments.file = std::string(arg);
      file_given = true;
    } else {
      std::fprintf(stderr, "chprg-studio: unknown argument %s\n%s", argv[i], usage);
      status = 2;
      return std::nullopt;
    }
  }
  return arguments;
}

}  // namespace
}  // namespace chprg

int main(int argc, char** argv) {
  using namespace chprg;
  int status = 0;
  const std::optional<Arguments> arguments = parse_arguments(argc, argv, status);
  if (!arguments) return status;

  std::error_code error;
  const std::filesystem::path file = std::filesystem::absolute(arguments->file, error);
  if (error || std::filesystem::is_directory(file) ||
      !std::filesystem::is_directory(file.parent_path())) {
    std::fprintf(stderr, "chprg-studio: %s is no channel file in an existing folder\n",
                 arguments->file.c_str());
    return 2;
  }
  const std::optional<std::string> token = make_session_token();
  if (!token) {
    std::fputs("chprg-studio: the system gave no random bytes for the token\n", stderr);
    return 1;
  }

  ServerOptions options;
  options.file = file;
  options.port = arguments->port;
  options.token = *token;
  // Before any thread starts: the signals are then taken by one thread.
  StudioServer* running = nullptr;
  std::mutex running_mutex;
  on_quit_request([&] {
    std::lock_guard lock(running_mutex);
    if (running) running->stop();
  });
  StudioServer server(options);
  const std::optional<int> port = server.bind();
  if (!port) {
    std::fprintf(stderr, "chprg-studio: cannot listen on 127.0.0.1:%d\n", arguments->port);
    return 2;
  }
  {
    std::lock_guard lock(running_mutex);
    running = &server;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/#token=" + *token;
  std::printf("chprg-studio: %s\n", url.c_str());
  std::fflush(stdout);

  std::optional<std::filesystem::path> launcher;
  bool page_loaded = false;
  std::mutex launcher_mutex;
  const auto forget_launcher = [&] {
    std::lock_guard lock(launcher_mutex);
    page_loaded = true;
    if (!launcher) return;
    std::error_code ignored;
    std::filesystem::remove(*launcher, ignored);
    launcher.reset();
  };
  server.on_page_loaded(forget_launcher);
  if (arguments->browser) {
    std::string why;
    std::optional<std::filesystem::path> opened = open_browser_at(url, why);
    if (opened) {
      std::lock_guard lock(launcher_mutex);
      if (page_loaded) {
        std::filesystem::remove(*opened, error);
      } else {
        launcher = std::move(opened);
      }
    } else {
      std::fprintf(stderr, "chprg-studio: %s; open the address above in a browser\n", why.c_str());
    }
  }
  server.serve();
  {
    std::lock_guard lock(running_mutex);
    running = nullptr;
  }
  forget_launcher();
  return 0;
}

// The browser on POSIX hosts: xdg-open, or open on macOS.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "studio/browser_launch.h"

extern char** environ;

namespace chprg {

std::optional<std::filesystem::path> open_browser_at(const std::string& url, std::string& error) {
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary && *temporary ? temporary : "/tmp") + "/chprg-studio-XXXXXX.html";
  // mkstemps creates the file for this user alone (mode 0600).
  const int fd = mkstemps(pattern.data(), 5);
  if (fd < 0) {
    error = "cannot create the forwarding page in the temporary folder: " +
            std::string(std::strerror(errno));
    return std::nullopt;
  }
  fchmod(fd, S_IRUSR | S_IWUSR);
  const std::string page = forwarding_page(url);
  std::size_t written = 0;
  while (written < page.size()) {
    const ssize_t n = write(fd, page.data() + written, page.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(fd);
  const std::filesystem::path file = pattern;
  if (written != page.size()) {
    error = "cannot write the forwarding page";
    std::filesystem::remove(file);
    return std::nullopt;
  }
#if defined(__APPLE__)
  char opener[] = "open";
#else
  char opener[] = "xdg-open";
#endif
  char* argv[] = {opener, pattern.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener's own chatter would mix with the studio's one line.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, opener, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    error = std::string("cannot start ") + opener + ": " + std::strerror(spawned);
    std::filesystem::remove(file);
    return std::nullopt;
  }
  // xdg-open returns once the browser has the file; no zombie is left.
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = std::string(opener) + " could not open a browser";
    std::filesystem::remove(file);
    return std::nullopt;
  }
  return file;
}

}  // namespace chprg

#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#ifndef CHPRG_BIN_DIR
#error "CHPRG_BIN_DIR names the build's bin directory"
#endif

namespace chprg::testing {

using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& environment,
                           const std::string& stderr_path) {
  int pipe_ends[2];
  if (argv.empty() || ::pipe(pipe_ends) != 0) throw std::runtime_error("cannot start a child");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    if (!stderr_path.empty()) {
      const int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) ::dup2(err, STDERR_FILENO);
    }
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    // A helper holds nothing of the test's: a terminal the test hangs up, a
    // socket it closes, must really go when the test lets go of them.
    for (int descriptor = 3, last = static_cast<int>(::sysconf(_SC_OPEN_MAX));
         descriptor < last && descriptor < 65536; ++descriptor) {
      ::close(descriptor);
    }
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    ::signal(SIGPIPE, SIG_DFL);
    std::vector<char*> words;
    for (const auto& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    ::execv(words[0], words.data());
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  output_ = pipe_ends[0];
}

ChildProcess::~ChildProcess() {
  stop();
  if (output_ >= 0) ::close(output_);
}

bool ChildProcess::fill(std::chrono::milliseconds timeout) {
  if (output_ < 0) return false;
  pollfd ready{output_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return true;
  char chunk[4096];
  const ssize_t got = ::read(output_, chunk, sizeof chunk);
  if (got <= 0) {
    ::close(output_);
    output_ = -1;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !fill(left)) return std::nullopt;
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!ended_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ended_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    // Keep the pipe flowing so that the child never blocks on its output.
    fill(std::chrono::milliseconds(5));
  }
  return status_;
}

std::string ChildProcess::rest_of_output(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (output_ >= 0 && Clock::now() < deadline) fill(std::chrono::milliseconds(20));
  std::string rest;
  rest.swap(buffer_);
  return rest;
}

void ChildProcess::stop() {
  if (pid_ <= 0 || ended_) return;
  ::kill(pid_, SIGTERM);
  if (!wait(std::chrono::seconds(2))) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    status_ = -1;
  }
}

std::optional<std::string> listening_address(ChildProcess& child,
                                             std::chrono::milliseconds timeout) {
  const std::string prefix = "listening on ";
  const auto line = child.read_line(timeout);
  if (!line || line->rfind(prefix, 0) != 0) return std::nullopt;
  return line->substr(prefix.size());
}

std::string built_program(const std::string& name) {
  return std::string(CHPRG_BIN_DIR) + "/" + name;
}

bool have_pyserial() {
  return std::system("/usr/bin/python3 -c 'import serial.rfc2217' >/dev/null 2>&1") == 0;
}

std::optional<std::string> find_ser2net() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (::access(path, X_OK) == 0) return std::string(path);
  }
  return std::nullopt;
}

}  // namespace chprg::testing

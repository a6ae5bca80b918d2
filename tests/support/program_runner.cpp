#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#if __has_include(<pty.h>)
#include <pty.h>
#else
#include <util.h>  // openpty() and forkpty() on macOS
#endif
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/ports_for_tests.h"

#ifndef CHPRG_BIN_DIR
#error "CHPRG_BIN_DIR names the build's bin directory"
#endif

namespace chprg::testing {
namespace {

using Clock = std::chrono::steady_clock;

void prepare_environment(const ProgramInvocation& invocation) {
  auto environment = invocation.environment;
  for (const auto& [name, value] : absent_ports()) environment.emplace(name, value);
  if (!ports_are_mapped_safely(environment)) {
    throw std::logic_error("a program run must map CHPRG_COM1 and CHPRG_COM2 safely");
  }
}

// In the child: everything up to exec. Never returns.
[[noreturn]] void become_program(const ProgramInvocation& invocation) {
  auto environment = invocation.environment;
  for (const auto& [name, value] : absent_ports()) environment.emplace(name, value);
  for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGHUP, invocation.ignore_hangup ? SIG_IGN : SIG_DFL);
  if (!invocation.working_directory.empty() && ::chdir(invocation.working_directory.c_str()) != 0)
    ::_exit(126);
  if (invocation.file_size_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(invocation.file_size_limit),
                       static_cast<rlim_t>(invocation.file_size_limit)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Opened by the test's own user, so that an unprivileged program may write them.
  for (const auto& [file, descriptor] : {std::pair{invocation.stdout_file, STDOUT_FILENO},
                                         {invocation.stderr_file, STDERR_FILENO}}) {
    if (file.empty()) continue;
    const int opened = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (opened < 0 || ::dup2(opened, descriptor) < 0) ::_exit(126);
  }
  // The program starts with standard input, output and error only, as from
  // a shell; descriptors of the test (its terminals, its helpers' pipes)
  // would take the places that a descriptor limit counts.
  for (int descriptor = 3, last = static_cast<int>(::sysconf(_SC_OPEN_MAX));
       descriptor < last && descriptor < 65536; ++descriptor) {
    ::close(descriptor);
  }
  if (invocation.open_files_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(invocation.open_files_limit),
                       static_cast<rlim_t>(invocation.open_files_limit)};
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (invocation.unprivileged &&
      (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
    ::_exit(126);
  }
  // A launcher runs the same program built for another system (the Windows
  // build under Wine): it is given the program's name and its arguments.
  const char* launcher = std::getenv("CHPRG_TEST_PROGRAM_LAUNCHER");
  const std::string path = launcher != nullptr && *launcher != '\0'
                               ? std::string(launcher)
                               : std::string(CHPRG_BIN_DIR) + "/" + invocation.program;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  if (launcher != nullptr && *launcher != '\0') {
    argv.push_back(const_cast<char*>(invocation.program.c_str()));
  }
  for (const auto& argument : invocation.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  if (invocation.before_exec && !invocation.before_exec()) ::_exit(125);
  // Last, so that nothing of the runner itself runs under the limit.
  if (invocation.address_space_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(invocation.address_space_limit),
                       static_cast<rlim_t>(invocation.address_space_limit)};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  ::execv(path.c_str(), argv.data());
  ::_exit(127);
}

// Reads what is available within `timeout`; false at end of output.
bool drain(int descriptor, std::string& into, std::chrono::milliseconds timeout) {
  pollfd ready{descriptor, POLLIN, 0};
  const int n = ::poll(&ready, 1, static_cast<int>(timeout.count()));
  if (n <= 0) return true;
  char buffer[4096];
  const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
  if (got <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(got));
  return true;
}

void finish(pid_t child, ProgramOutcome& outcome, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (Clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      outcome.exited = false;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  outcome.exited = WIFEXITED(status);
  outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

ProgramOutcome run_program_piped(ProgramInvocation invocation) {
  prepare_environment(invocation);
  int input[2], output[2];
  if (::pipe(input) != 0 || ::pipe(output) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::close(input[0]), ::close(input[1]), ::close(output[0]), ::close(output[1]);
    if (!invocation.error_file.empty()) {
      const int errors = ::open(invocation.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (errors >= 0) ::dup2(errors, STDERR_FILENO);
    }
    become_program(invocation);
  }
  ::close(input[0]);
  ::close(output[1]);
  std::thread feeder([fd = input[1], bytes = invocation.input] {
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    ::close(fd);
  });
  ProgramOutcome outcome;
  const auto deadline = Clock::now() + invocation.time_limit;
  while (Clock::now() < deadline &&
         drain(output[0], outcome.output, std::chrono::milliseconds(50))) {
    if (invocation.watch) invocation.watch(outcome.output, child);
  }
  ::close(output[0]);
  finish(child, outcome, deadline);
  feeder.join();
  return outcome;
}

ProgramOutcome run_program_on_terminal(ProgramInvocation invocation,
                                       const std::function<void(Terminal&)>& operate) {
  prepare_environment(invocation);
  int controller = -1;
  // A terminal as a user has it, but showing the program's bytes unchanged
  // (no LF to CR LF translation), so that they can be compared exactly.
  termios mode{};
  mode.c_iflag = ICRNL | IXON;
  mode.c_oflag = OPOST;
  mode.c_cflag = CS8 | CREAD;
  mode.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
  mode.c_cc[VINTR] = 3;
  mode.c_cc[VQUIT] = 28;
  mode.c_cc[VERASE] = 127;
  mode.c_cc[VKILL] = 21;
  mode.c_cc[VEOF] = 4;
  mode.c_cc[VMIN] = 1;
  cfsetispeed(&mode, B38400);
  cfsetospeed(&mode, B38400);
  const pid_t child = ::forkpty(&controller, nullptr, &mode, nullptr);
  if (child < 0) throw std::runtime_error("forkpty");
  if (child == 0 && invocation.background) {
    // The session leader keeps the foreground; the program gets a group
    // of its own, as a shell's background job does.
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      become_program(invocation);
    }
    int status = 0;
    if (job < 0 || ::waitpid(job, &status, 0) != job) ::_exit(126);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
  }
  if (child == 0) become_program(invocation);

  ProgramOutcome outcome;
  const auto deadline = Clock::now() + invocation.time_limit;
  Terminal terminal;
  terminal.type = [controller](const std::string& bytes) {
    if (::write(controller, bytes.data(), bytes.size()) < 0) return;
  };
  terminal.signal = [child](int signal_number) { ::kill(child, signal_number); };
  terminal.mode = [controller] {
    termios now{};
    const int subordinate = ::open(::ptsname(controller), O_RDWR | O_NOCTTY);
    ::tcgetattr(subordinate, &now);
    ::close(subordinate);
    return now;
  };
  terminal.wait_for = [&](const std::string& text, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    while (outcome.output.find(text) == std::string::npos) {
      if (Clock::now() > until) return false;
      if (!drain(controller, outcome.output, std::chrono::milliseconds(20))) return false;
    }
    return true;
  };
  operate(terminal);
  // On Linux the controller reads EIO once the program has ended.
  while (Clock::now() < deadline &&
         drain(controller, outcome.output, std::chrono::milliseconds(50))) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      while (drain(controller, outcome.output, std::chrono::milliseconds(20))) {
      }
      outcome.exited = WIFEXITED(status);
      outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      outcome.signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      ::close(controller);
      return outcome;
    }
  }
  ::close(controller);
  finish(child, outcome, deadline);
  return outcome;
}

}  // namespace chprg::testing

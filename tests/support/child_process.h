// A helper program started in the background by a test: the radio emulator,
// a Python server, ser2net. Its standard output is collected; it is ended by
// its own process id when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace chprg::testing {

class ChildProcess {
 public:
  /// Starts `argv[0]` (a path) with the other words as arguments, standard
  /// input from /dev/null, standard output to a pipe the test reads and
  /// standard error to `stderr_path` (or inherited when empty).
  ChildProcess(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& environment = {},
               const std::string& stderr_path = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// The next line of standard output without its '\n', waiting up to
  /// `timeout`; nothing at the time limit or the end of output.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  /// Waits up to `timeout` for the process to end and returns its exit
  /// status (-1 when a signal ended it); nothing at the time limit.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  /// Standard output from after the last line read to the end, once the
  /// process has ended (waits up to `timeout` for the end of output).
  std::string rest_of_output(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  /// Ends the process (SIGTERM, then SIGKILL) if it still runs.
  void stop();

  pid_t pid() const { return pid_; }

 private:
  bool fill(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffer_;
  bool ended_ = false;
  int status_ = 0;
};

/// The address after "listening on " in the first line `child` writes, as
/// the radio emulator and the Python servers announce it; nothing when the
/// line does not come within `timeout` or says something else.
std::optional<std::string> listening_address(ChildProcess& child,
                                             std::chrono::milliseconds timeout);

/// The path of a program in the build's bin directory.
std::string built_program(const std::string& name);

/// True when /usr/bin/python3 has pySerial's RFC 2217 module.
bool have_pyserial();

/// The path of the system's ser2net, or nothing when it is not installed.
std::optional<std::string> find_ser2net();

}  // namespace chprg::testing

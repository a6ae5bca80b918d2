// Runs a real program of this project as a user would, and captures what it
// shows.
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace chprg::testing {

struct ProgramOutcome {
  std::string output;  // everything written to standard output (and, under a terminal, shown)
  int exit_status = -1;
  bool exited = false;    // false: ended by a signal or still running at the time limit
  int signal_number = 0;  // the signal that ended it, or 0
};

struct ProgramInvocation {
  std::string program;  // name in the build's bin directory, e.g. "chprg1"
  std::vector<std::string> arguments;
  std::string working_directory;
  /// Added to the environment. Must map CHPRG_COM1 and CHPRG_COM2 safely;
  /// absent_ports() is the default.
  std::map<std::string, std::string> environment;
  /// Standard input's bytes; ignored under a terminal.
  std::string input;
  /// With run_program_piped: a file that receives standard error (created
  /// or replaced), instead of the test's own standard error.
  std::string error_file;
  /// Run as an unprivileged user (uid and gid 65534).
  bool unprivileged = false;
  /// Limit on the size of files the program may write (RLIMIT_FSIZE), or -1.
  long file_size_limit = -1;
  /// Start the program with SIGHUP ignored, as nohup does.
  bool ignore_hangup = false;
  /// Limit on the program's address space in bytes (RLIMIT_AS), or -1.
  long address_space_limit = -1;
  /// Limit on the descriptors the program may hold open (RLIMIT_NOFILE), or -1.
  long open_files_limit = -1;
  /// Called in the child just before it becomes the program (system calls
  /// only: the test may run threads); false ends the child with status 125.
  std::function<bool()> before_exec;
  /// For piped runs: called with the output so far and the program's process
  /// id whenever output arrives, and at least every 50 ms while it runs.
  std::function<void(const std::string& output, int pid)> watch;
  /// Under a terminal: run as a background job, in a process group that is
  /// not the terminal's foreground.
  bool background = false;
  std::chrono::milliseconds time_limit{20000};
  /// When set, standard output or standard error goes to this file instead
  /// (of the pipe or the terminal), created or emptied first.
  std::string stdout_file;
  std::string stderr_file;
};

/// The program with standard input and output as pipes.
ProgramOutcome run_program_piped(ProgramInvocation invocation);

/// The program on a pseudo-terminal as its controlling terminal, standard
/// input and output. `operate` is called with a function that types bytes
/// and one that reads what was shown so far (waiting up to the given time
/// for a text to appear).
struct Terminal {
  std::function<void(const std::string&)> type;
  std::function<bool(const std::string& text, std::chrono::milliseconds)> wait_for;
  /// Sends a signal to the program.
  std::function<void(int signal_number)> signal;
  /// The terminal's mode as it is now.
  std::function<termios()> mode;
};
ProgramOutcome run_program_on_terminal(ProgramInvocation invocation,
                                       const std::function<void(Terminal&)>& operate);

}  // namespace chprg::testing

// The keyboard device on a real terminal (a pseudo-terminal) and on a pipe.
#include "platform/posix/posix_keyboard.h"

#include <poll.h>
#if __has_include(<pty.h>)
#include <pty.h>
#else
#include <util.h>  // openpty() and forkpty() on macOS
#endif
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "platform/posix/posix_file_system.h"

namespace chprg {
namespace {

// Reads `file` to its end, handing each piece to `sink` as it comes.
std::string read_to_end(File& file, const std::function<void(const std::string&)>& sink = {}) {
  std::string bytes;
  std::uint8_t chunk[256];
  for (;;) {
    const HostResult<std::size_t> got = file.read(chunk);
    if (!got.ok() || got.value == 0) return bytes;
    const std::string piece(reinterpret_cast<const char*>(chunk), got.value);
    if (sink) sink(piece);
    bytes += piece;
  }
}

// Reads from `descriptor` until `text` has been seen or the time is up.
bool wait_for(int descriptor, const std::string& text, std::string& seen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd ready{descriptor, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
    if (got <= 0) return false;
    seen.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

struct ChildResult {
  std::string read;      // what the child read, then "|restored" or "|changed"
  bool arrived = false;  // the keys were read before Ctrl-D was typed
  int status = -1;
};

// Runs a reader of the keyboard device with a pseudo-terminal as its
// controlling terminal and standard input. Once it is ready, types `keys`,
// waits until the reader has them, then types Ctrl-D to end the data.
ChildResult type_on_terminal(const std::string& keys, const std::string& expected) {
  int result_pipe[2];
  if (::pipe(result_pipe) != 0) return {};
  int controller = -1;
  const pid_t child = ::forkpty(&controller, nullptr, nullptr, nullptr);
  if (child == 0) {
    ::close(result_pipe[0]);
    const auto report = [&](const std::string& piece) {
      if (::write(result_pipe[1], piece.data(), piece.size()) < 0) ::_exit(2);
    };
    termios before{};
    ::tcgetattr(STDIN_FILENO, &before);
    std::unique_ptr<File> keyboard = make_keyboard_file(STDIN_FILENO);
    static constexpr char ready[] = "READY\r\n";
    if (::write(STDOUT_FILENO, ready, sizeof ready - 1) < 0) ::_exit(2);
    read_to_end(*keyboard, report);
    keyboard->close();
    termios after{};
    ::tcgetattr(STDIN_FILENO, &after);
    const bool restored = before.c_iflag == after.c_iflag && before.c_lflag == after.c_lflag &&
                          std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
    report(restored ? "|restored" : "|changed");
    ::_exit(0);
  }
  ::close(result_pipe[1]);
  ChildResult result;
  std::string shown;
  if (child > 0 && wait_for(controller, "READY", shown)) {
    if (::write(controller, keys.data(), keys.size()) < 0) ADD_FAILURE() << "typing failed";
    result.arrived = wait_for(result_pipe[0], expected, result.read);
    // A second Ctrl-D is needed when the keys are still an unfinished line.
    const std::string end_of_data = result.arrived ? "\x04" : "\x04\x04";
    if (::write(controller, end_of_data.data(), end_of_data.size()) < 0) {
      ADD_FAILURE() << "typing failed";
    }
  }
  char chunk[256];
  ssize_t got = 0;
  while ((got = ::read(result_pipe[0], chunk, sizeof chunk)) > 0) {
    result.read.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(result_pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = status;
  ::close(controller);
  return result;
}

TEST(PosixKeyboard, DeliversKeysLikeTheKeyboardAndRestoresTheTerminal) {
  const struct {
    const char* what;
    std::string keys;
    std::string read;
  } rows[] = {
      {"Enter gives CR", "AB\rCD\r", "AB\rCD\r"},
      {"Ctrl-Z arrives at once, without Enter", "AB\x1A", "AB\x1A"},
      {"Ctrl-\\ does not end the process",
       "A\x1C"
       "B\r",
       "A\x1C"
       "B\r"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const ChildResult result = type_on_terminal(row.keys, row.read);
    EXPECT_TRUE(result.arrived);
    EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0);
    EXPECT_EQ(result.read, row.read + "|restored");  // Ctrl-D ended the data
  }
}

TEST(PosixKeyboard, AFileOrPipeAsStandardInputGivesItsBytesUnchanged) {
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::close(input[1]);
    PosixFileSystem files;
    HostResult<std::unique_ptr<File>> standard_input = files.open_standard_input();
    const std::string got = standard_input.ok() ? read_to_end(*standard_input.value) : "";
    if (::write(output[1], got.data(), got.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(input[0]);
  ::close(output[1]);
  const std::string sent("a\nb\r\n\x1A\x04\x00z", 9);
  ASSERT_EQ(::write(input[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  ::close(input[1]);
  std::string received;
  char chunk[64];
  ssize_t got = 0;
  while ((got = ::read(output[0], chunk, sizeof chunk)) > 0) {
    received.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(output[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(received, sent);
}

}  // namespace
}  // namespace chprg

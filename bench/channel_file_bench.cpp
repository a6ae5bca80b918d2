// The channel file reader on large files: peak memory of a field without
// end, and reading speed against a plain read() loop over the same file.
//
//   build/bin/channel_file_bench [size-in-MiB] [program...]
//
// With program paths (build/bin/chprg1), each is also run on the endless
// field as an operator would, with COM1 on a pseudo-terminal, and its peak
// memory and output are shown. Given chprg1 and chprg-check, both are also
// timed on the file of comment lines (medians of five), beside `wc -l`: the
// checker's time against the programs' own reading of the same file.
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "channels/channel_file.h"
#include "channels/channel_reader.h"
#include "errors/run_time_error.h"
#include "platform/posix/posix_file_system.h"

namespace {

using namespace chprg;
using Clock = std::chrono::steady_clock;

constexpr std::size_t mib = std::size_t{1} << 20;

class NoPorts : public SerialPorts {
 public:
  HostResult<std::unique_ptr<SerialDevice>> open(std::string_view, const LineSettings&) override {
    return {nullptr, std::errc::no_such_file_or_directory};
  }
  HostResult<std::unique_ptr<File>> open_for_reading(std::string_view) override {
    return {nullptr, std::errc::no_such_file_or_directory};
  }
};

// A file of `size` bytes, `line` repeated (cut at the end).
void write_file(const std::string& path, std::size_t size, const std::string& line) {
  std::string chunk;
  while (chunk.size() < mib) chunk += line;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) std::exit(1);
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = std::min(chunk.size(), size - done);
    if (std::fwrite(chunk.data(), 1, n, out) != n) std::exit(1);
    done += n;
  }
  std::fclose(out);
}

struct ChildRun {
  int result = -1;    // what the child reported (its exit status)
  long peak_kib = 0;  // its peak resident set
  double seconds = 0;
};

// Waits for `child`, started at `start`: its exit status, time and peak
// memory.
ChildRun wait_for_child(pid_t child, Clock::time_point start) {
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  ChildRun run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_kib = usage.ru_maxrss;
  return run;
}

// Runs `body` in a child process, so that its peak memory is its own.
ChildRun in_child(const std::function<int()>& body) {
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  return wait_for_child(child, start);
}

// read_channels on the file named `name` in `directory`; the run-time
// error number, or 0.
int read_channels_from(const std::string& directory, const std::string& name) {
  struct InDirectory : PosixFileSystem {
    std::string directory;
    std::optional<std::string> current_directory() override { return directory; }
  } files;
  files.directory = directory;
  NoPorts ports;
  try {
    ChannelFile file = open_channel_file(name, files, ports);
    ImageBuffer image = create_image();
    WordList words;
    read_channels(file, image, words);
    close_channel_file(file);
  } catch (const RunTimeError& e) {
    return e.number();
  }
  return 0;
}

int plain_read(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY);
  std::vector<char> buffer(ChannelFile::default_buffer_size);
  std::size_t total = 0;
  ssize_t got = 0;
  while ((got = ::read(descriptor, buffer.data(), buffer.size())) > 0) total += got;
  ::close(descriptor);
  return total > 0 ? 0 : 1;
}

void run_program(const std::string& program, const std::string& directory) {
  int controller = -1;
  int port = -1;
  char port_name[256] = {};
  if (::openpty(&controller, &port, port_name, nullptr, nullptr) != 0) return;
  int output[2];
  if (::pipe(output) != 0) return;
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[0]);
    const int no_input = ::open("/dev/null", O_RDONLY);
    ::dup2(no_input, STDIN_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    ::setenv("CHPRG_COM1", port_name, 1);
    ::setenv("CHPRG_COM2", "/nonexistent/chprg-bench-COM2", 1);
    ::execl(program.c_str(), program.c_str(), "ENDLESS.FRQ", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(output[1]);
  std::string shown;
  char chunk[256];
  ssize_t got = 0;
  while ((got = ::read(output[0], chunk, sizeof chunk)) > 0) shown.append(chunk, got);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (char& c : shown) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::printf("%-28s peak %6ld KiB  %6.3f s  exit %d  said: %s\n", program.c_str(), usage.ru_maxrss,
              seconds, WIFEXITED(status) ? WEXITSTATUS(status) : -1, shown.c_str());
  ::close(controller);
  ::close(port);
}

// Runs `argv` in `directory` with its output to /dev/null and COM1 on a
// pseudo-terminal; its time and peak memory.
ChildRun run_quietly(const std::vector<std::string>& argv, const std::string& directory) {
  int controller = -1;
  int port = -1;
  char port_name[256] = {};
  if (::openpty(&controller, &port, port_name, nullptr, nullptr) != 0) return {};
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    ::setenv("CHPRG_COM1", port_name, 1);
    ::setenv("CHPRG_COM2", "/nonexistent/chprg-bench-COM2", 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  const ChildRun run = wait_for_child(child, start);
  ::close(controller);
  ::close(port);
  return run;
}

// Median time and largest peak of five runs, after one to warm the cache.
ChildRun median_of_five(const std::vector<std::string>& argv, const std::string& directory) {
  run_quietly(argv, directory);
  std::vector<double> times;
  ChildRun last;
  long peak = 0;
  for (int i = 0; i < 5; ++i) {
    last = run_quietly(argv, directory);
    times.push_back(last.seconds);
    peak = std::max(peak, last.peak_kib);
  }
  std::sort(times.begin(), times.end());
  last.seconds = times[2];
  last.peak_kib = peak;
  return last;
}

void compare_checker(const std::string& chprg1, const std::string& checker,
                     const std::string& directory) {
  const struct {
    const char* what;
    std::vector<std::string> argv;
  } runs[] = {
      {"wc -l", {"wc", "-l", "comments.frq"}},
      {"chprg1 (reads, writes YAESU.LOG)", {chprg1, "COMMENTS.FRQ"}},
      {"chprg-check -q", {checker, "-q", "COMMENTS.FRQ"}},
      {"chprg-check (full report)", {checker, "COMMENTS.FRQ"}},
      {"chprg-check --json", {checker, "--json", "COMMENTS.FRQ"}},
  };
  double program_seconds = 0;
  std::printf("comment lines, medians of five:\n");
  for (const auto& run : runs) {
    const ChildRun timed = median_of_five(run.argv, directory);
    if (run.argv[0] == chprg1) program_seconds = timed.seconds;
    std::printf("%-36s peak %6ld KiB  %6.3f s", run.what, timed.peak_kib, timed.seconds);
    if (program_seconds > 0 && run.argv[0] == checker) {
      std::printf("  %.2f x chprg1", timed.seconds / program_seconds);
    }
    std::printf("  exit %d\n", timed.result);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256) * mib;
  const std::string directory =
      (std::filesystem::temp_directory_path() / ("chprg-bench-" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directory(directory);
  const std::string endless = directory + "/endless.frq";
  const std::string comments = directory + "/comments.frq";
  write_file(endless, size, "435.125 435.225 ");
  write_file(comments, size, ";" + std::string(60, 'x') + "\r\n");
  std::printf("file size %zu MiB, field text budget %zu KiB\n\n", size / mib,
              field_text_budget / 1024);

  const ChildRun idle = in_child([] { return 0; });
  std::printf("%-40s peak %6ld KiB\n", "a child doing nothing", idle.peak_kib);
  const ChildRun field = in_child([&] { return read_channels_from(directory, "ENDLESS.FRQ"); });
  std::printf("%-40s peak %6ld KiB  %6.3f s  error %d\n", "one endless field", field.peak_kib,
              field.seconds, field.result);

  // Reading speed, page cache warm: medians of five.
  const auto median_seconds = [](const std::function<int()>& body, int& result) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
      const ChildRun run = in_child(body);
      result = run.result;
      times.push_back(run.seconds);
    }
    std::sort(times.begin(), times.end());
    return times[2];
  };
  int plain_result = 0;
  int reader_result = 0;
  median_seconds([&] { return plain_read(comments); }, plain_result);
  const double plain = median_seconds([&] { return plain_read(comments); }, plain_result);
  const double reader =
      median_seconds([&] { return read_channels_from(directory, "COMMENTS.FRQ"); }, reader_result);
  const double mib_size = static_cast<double>(size) / mib;
  std::printf("%-40s %8.0f MiB/s  (%.3f s)\n", "plain read() loop, 64 KiB", mib_size / plain,
              plain);
  std::printf("%-40s %8.0f MiB/s  (%.3f s)  error %d\n", "read_channels, comment lines",
              mib_size / reader, reader, reader_result);
  std::printf("%-40s %8.1f\n\n", "reader time / plain read time", reader / plain);

  std::string chprg1;
  std::string checker;
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path program = std::filesystem::absolute(argv[i]);
    if (program.filename() == "chprg-check") {
      checker = program.string();
      continue;
    }
    if (program.filename() == "chprg1") chprg1 = program.string();
    run_program(program.string(), directory);
  }
  if (!chprg1.empty() && !checker.empty()) {
    std::printf("\n");
    compare_checker(chprg1, checker, directory);
  }
  std::filesystem::remove_all(directory);
  return 0;
}

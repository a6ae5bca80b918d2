#include "platform/posix/processor_wait.h"

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <charconv>

namespace chprg {

#if defined(__linux__)

namespace {

// The thread's own /proc/thread-self/schedstat, open for as long as the
// thread runs: reading it again takes about a microsecond, opening it many.
class ThreadSchedulerStatistics {
 public:
  ThreadSchedulerStatistics() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
  ~ThreadSchedulerStatistics() {
    if (fd_ >= 0) ::close(fd_);
  }
  ThreadSchedulerStatistics(const ThreadSchedulerStatistics&) = delete;
  ThreadSchedulerStatistics& operator=(const ThreadSchedulerStatistics&) = delete;

  // The file is "<time on a processor> <time waiting> <slices run>\n", in
  // nanoseconds.
  std::optional<std::int64_t> waiting_ns() const {
    if (fd_ < 0) return std::nullopt;
    char text[96];
    const ssize_t got = ::pread(fd_, text, sizeof text, 0);
    if (got <= 0) return std::nullopt;
    const char* const end = text + got;
    std::int64_t running = 0;
    std::int64_t waiting = 0;
    const auto first = std::from_chars(text, end, running);
    if (first.ec != std::errc{} || first.ptr == end || *first.ptr != ' ') return std::nullopt;
    const auto second = std::from_chars(first.ptr + 1, end, waiting);
    if (second.ec != std::errc{} || second.ptr == end || *second.ptr != ' ') return std::nullopt;
    return waiting;
  }

 private:
  int fd_;
};

const ThreadSchedulerStatistics& statistics() {
  thread_local const ThreadSchedulerStatistics own;
  return own;
}

struct NotedWait {
  bool fresh = false;
  std::optional<std::int64_t> ns;
};
thread_local NotedWait noted;

}  // namespace

std::optional<std::int64_t> thread_processor_wait_ns() {
  return statistics().waiting_ns();
}

void note_thread_processor_wait() {
  noted = {true, thread_processor_wait_ns()};
}

std::optional<std::int64_t> take_thread_processor_wait_ns() {
  if (!noted.fresh) return thread_processor_wait_ns();
  noted.fresh = false;
  return noted.ns;
}

#else

std::optional<std::int64_t> thread_processor_wait_ns() {
  return std::nullopt;
}
void note_thread_processor_wait() {}
std::optional<std::int64_t> take_thread_processor_wait_ns() {
  return std::nullopt;
}

#endif

}  // namespace chprg

#include "platform/posix/posix_clock.h"

#include <time.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/posix/processor_wait.h"
#include "platform/posix/retry_after_signal.h"
#include "platform/posix/time_slice.h"

namespace chprg {
namespace {

constexpr std::int64_t ns_per_s = 1'000'000'000;

inline void relax_cpu() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

timespec timespec_of(std::int64_t ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / ns_per_s);
  t.tv_nsec = static_cast<long>(ns % ns_per_s);
  return t;
}

std::int64_t monotonic_now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * ns_per_s + t.tv_nsec;
}

void sleep_until(std::int64_t target_ns) {
#if defined(__APPLE__)
  // No absolute sleep on the monotonic clock here: sleep what is left, again
  // after an interruption.
  for (std::int64_t left = target_ns - monotonic_now_ns(); left > 0;
       left = target_ns - monotonic_now_ns()) {
    const timespec pause = timespec_of(left);
    ::nanosleep(&pause, nullptr);
  }
#else
  // Interrupted sleeps resume on the same absolute deadline. The call returns
  // its error rather than setting errno.
  const timespec target = timespec_of(target_ns);
  retry_after_signal(EINTR, [&] {
    return errno = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr);
  });
#endif
}

/// Sets the calling thread up for exact waits, once per thread: a clock made
/// on one thread may wait on others (the studio programs on a thread of each
/// job).
void prepare_waiting_thread() {
  thread_local const bool prepared = [] {
#if defined(__linux__)
    // The default slack of 50 us lets the kernel wake us that much late to
    // batch timers; 1 ns is the least (0 would restore the default). Where
    // it is refused, the margin learns the larger lateness instead.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    // A wake-up takes the core back from a busy neighbour at once (see
    // time_slice.h).
    const std::optional<std::uint64_t> slice = normal_time_slice_ns();
    if (slice && *slice > short_slice_ns) set_normal_time_slice(short_slice_ns);
    return true;
  }();
  static_cast<void>(prepared);
}

}  // namespace

PosixClock::PosixClock() {
  prepare_waiting_thread();
}

std::int64_t PosixClock::now_ns() {
  return monotonic_now_ns();
}

void PosixClock::wait_until(std::int64_t deadline_ns) {
  wait_ahead_of(deadline_ns, 0, nullptr);
}

std::int64_t PosixClock::wait_ahead_of(std::int64_t due_ns, std::int64_t lead_ns,
                                       Rehearsal* rehearsal) {
  prepare_waiting_thread();
  // What the next send asks before it goes is read in the spin's time, and
  // how long that read takes shows how quick the host is at this wake-up.
  std::int64_t later = 0;
  const auto sleep = [&](std::int64_t target_ns) {
    sleep_until(target_ns);
    const std::int64_t read_at = monotonic_now_ns();
    note_thread_processor_wait();
    later = std::min(wake_quickness_.later_ns(monotonic_now_ns() - read_at), lead_ns);
  };
  const std::int64_t end = due_ns - lead_ns;
  std::int64_t rehearsed_ns = 0;  // what the latest rehearsal took
  const auto spin = [&] {
    if (rehearsal == nullptr) return relax_cpu();
    const std::int64_t at = monotonic_now_ns();
    if (end + later - at <= rehearsed_ns) return relax_cpu();
    rehearsal->rehearse();
    rehearsed_ns = monotonic_now_ns() - at;
  };
  spin_margin_.wait_until(end, monotonic_now_ns, sleep, spin);
  std::int64_t at = monotonic_now_ns();
  while (at < end + later) {
    spin();
    at = monotonic_now_ns();
  }
  return at - (end + later);
}

}  // namespace chprg

#include "platform/posix/posix_clock.h"

#include <time.h>

#include <cerrno>

#include <algorithm>

#include "platform/posix/retry_after_signal.h"

namespace chprg {
namespace {

constexpr std::int64_t ns_per_s = 1'000'000'000;

// Bounds of the spin before a deadline. A sleep overshoots by the timer
// slack and the scheduler's wake-up latency (some tens of microseconds on an
// idle machine); spinning across that keeps a wait exact, and the upper bound
// keeps a loaded machine from turning the wait into a busy loop.
constexpr std::int64_t least_spin_ns = 40'000;
constexpr std::int64_t most_spin_ns = 1'000'000;
constexpr std::int64_t first_spin_ns = 150'000;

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

}  // namespace

PosixClock::PosixClock() : spin_margin_ns_(first_spin_ns) {}

std::int64_t PosixClock::now_ns() {
  return monotonic_now_ns();
}

void PosixClock::wait_until(std::int64_t deadline_ns) {
  std::int64_t now = now_ns();
  const std::int64_t wake_at = deadline_ns - spin_margin_ns_;
  if (now < wake_at) {
    sleep_until(wake_at);
    now = now_ns();
    // Learn the host's wake-up latency: a late wake widens the margin (at
    // most doubling it, so that one preempted sleep does not make the next
    // hundred waits spin long), an early one narrows it slowly.
    const std::int64_t late = now - wake_at;
    const std::int64_t wanted = late + late / 2 + least_spin_ns / 2;
    spin_margin_ns_ = wanted > spin_margin_ns_ ? std::min(wanted, 2 * spin_margin_ns_)
                                               : spin_margin_ns_ - spin_margin_ns_ / 32;
    spin_margin_ns_ = std::clamp(spin_margin_ns_, least_spin_ns, most_spin_ns);
  }
  while (now < deadline_ns) {
    relax_cpu();
    now = now_ns();
  }
}

}  // namespace chprg

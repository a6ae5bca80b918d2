#include "platform/posix/posix_clock.h"

#include <time.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>

#include <algorithm>

#include "platform/posix/retry_after_signal.h"

namespace chprg {
namespace {

constexpr std::int64_t ns_per_s = 1'000'000'000;

// The spin before a deadline. A sleep overshoots by the timer slack and the
// scheduler's wake-up latency: 15 to 60 us as a rule, idle or loaded, and now
// and then some milliseconds when the host is slow to run us. Spinning across
// the rule keeps a wait exact; no bounded spin covers the exceptions, so the
// margin learns the rule and lets them pass, and its bound keeps a loaded
// machine from turning the wait into a busy loop (the pacing benchmark shows
// the figures behind these values).
constexpr std::int64_t least_spin_ns = 20'000;
constexpr std::int64_t most_spin_ns = 200'000;
constexpr std::int64_t first_spin_ns = 100'000;
constexpr std::int64_t spin_headroom_ns = 10'000;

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

std::int64_t learn_spin_margin(std::int64_t margin_ns, std::int64_t late_ns) {
  // A later wake widens the margin by at most a quarter, so that one sleep
  // held off for milliseconds does not make the next waits spin long.
  const std::int64_t wanted = late_ns + late_ns / 4 + spin_headroom_ns;
  const std::int64_t next = wanted > margin_ns ? std::min(wanted, margin_ns + margin_ns / 4)
                                               : margin_ns - (margin_ns - wanted) / 32;
  return std::clamp(next, least_spin_ns, most_spin_ns);
}

PosixClock::PosixClock() : spin_margin_ns_(first_spin_ns) {
#if defined(__linux__)
  // The default slack of 50 us lets the kernel wake us that much late to
  // batch timers; 1 ns is the least (0 would restore the default). Where it
  // is refused, the margin learns the larger lateness instead.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

std::int64_t PosixClock::now_ns() {
  return monotonic_now_ns();
}

void PosixClock::wait_until(std::int64_t deadline_ns) {
  std::int64_t now = now_ns();
  const std::int64_t wake_at = deadline_ns - spin_margin_ns_;
  if (now < wake_at) {
    sleep_until(wake_at);
    now = now_ns();
    spin_margin_ns_ = learn_spin_margin(spin_margin_ns_, now - wake_at);
  }
  while (now < deadline_ns) {
    relax_cpu();
    now = now_ns();
  }
}

}  // namespace chprg

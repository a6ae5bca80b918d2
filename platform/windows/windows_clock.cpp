#include "platform/windows/windows_clock.h"

#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

#include <algorithm>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace chprg {
namespace {

constexpr std::int64_t ns_per_s = 1'000'000'000;

// Bounds of the spin before a deadline. A high-resolution timer wakes some
// tens to hundreds of microseconds late, Sleep() at a 1 ms period up to a
// millisecond or two; spinning across that keeps a wait exact, and the upper
// bound keeps a loaded machine from turning the wait into a busy loop.
constexpr std::int64_t least_spin_ns = 50'000;
constexpr std::int64_t most_spin_ns = 2'000'000;
constexpr std::int64_t first_spin_ns = 500'000;

}  // namespace

WindowsClock::WindowsClock() : spin_margin_ns_(first_spin_ns) {
  LARGE_INTEGER frequency{};
  ::QueryPerformanceFrequency(&frequency);
  ticks_per_s_ = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
  timer_ = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                    TIMER_ALL_ACCESS);
  if (timer_ == nullptr) {
    // Older systems: sleeps at the finest period the system timer offers.
    period_raised_ = ::timeBeginPeriod(1) == TIMERR_NOERROR;
  }
}

WindowsClock::~WindowsClock() {
  if (timer_ != nullptr) ::CloseHandle(timer_);
  if (period_raised_) ::timeEndPeriod(1);
}

std::int64_t WindowsClock::now_ns() {
  LARGE_INTEGER count{};
  ::QueryPerformanceCounter(&count);
  // Split so that the product cannot overflow in a long uptime.
  const std::int64_t seconds = count.QuadPart / ticks_per_s_;
  const std::int64_t rest = count.QuadPart % ticks_per_s_;
  return seconds * ns_per_s + rest * ns_per_s / ticks_per_s_;
}

void WindowsClock::sleep_until(std::int64_t target_ns) {
  const std::int64_t left = target_ns - now_ns();
  if (left <= 0) return;
  if (timer_ != nullptr) {
    LARGE_INTEGER due{};
    due.QuadPart = -(left / 100);  // relative, in 100 ns units
    if (::SetWaitableTimerEx(timer_, &due, 0, nullptr, nullptr, nullptr, 0) &&
        ::WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0) {
      return;
    }
  }
  ::Sleep(static_cast<DWORD>(left / 1'000'000));  // never longer than asked
}

void WindowsClock::wait_until(std::int64_t deadline_ns) {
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
    YieldProcessor();
    now = now_ns();
  }
}

}  // namespace chprg

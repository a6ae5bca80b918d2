#include "platform/windows/windows_clock.h"

#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace chprg {
namespace {

constexpr std::int64_t ns_per_s = 1'000'000'000;

}  // namespace

WindowsClock::WindowsClock() {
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
  spin_margin_.wait_until(
      deadline_ns, [this] { return now_ns(); },
      [this](std::int64_t target_ns) { sleep_until(target_ns); }, [] { YieldProcessor(); });
}

}  // namespace chprg

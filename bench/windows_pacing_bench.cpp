// How exact and how cheap the byte gaps are on Windows: the programs' clock
// (a high-resolution waitable timer, then a spin) behind the same
// PacingDelay as a transfer, with a send that costs nothing. For each pacing
// factor it reports the interval between the marked send starts minus its
// nominal length (median, p99, max, mean), how many intervals were short
// (there must be none), and the process's CPU time as a share of wall time.
//
//   windows_pacing_bench [--quick] [--count N]
//
// --count N gaps per factor (default 100, about 16 s in all; --quick is 30).
// Under Wine the figures are an indication only: Wine's timers are not
// Windows'.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/pacing_delay.h"
#include "platform/windows/windows_clock.h"

namespace {

std::int64_t cpu_ns() {
  FILETIME created{}, ended{}, kernel{}, user{};
  ::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user);
  const auto ns = [](const FILETIME& t) {
    return ((static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 100;
  };
  return ns(kernel) + ns(user);
}

double quantile(std::vector<double> sorted, double q) {
  std::sort(sorted.begin(), sorted.end());
  const auto rank = static_cast<std::size_t>(q * static_cast<double>(sorted.size()) + 0.999999);
  return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  int count = 100;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      count = 30;
    } else if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
      count = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: windows_pacing_bench [--quick] [--count N]\n");
      return 2;
    }
  }
  std::printf("| factor | median | p99 | max | mean | short | CPU / wall |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const int factor_value : {10, 12, 16}) {
    const auto factor = static_cast<chprg::PacingFactor>(factor_value);
    chprg::WindowsClock clock;
    chprg::PacingDelay pacing(clock, factor);
    const double nominal = static_cast<double>(chprg::tick_steps_ns(40 * factor));
    // Two gaps first, as the wake-up bytes come before the image.
    for (int i = 0; i < 2; ++i) {
      pacing.mark_send_start();
      pacing.mark_send_end();
      pacing.byte_gap();
    }
    std::vector<std::int64_t> starts;
    starts.reserve(static_cast<std::size_t>(count) + 1);
    const std::int64_t cpu_start = cpu_ns();
    const std::int64_t wall_start = clock.now_ns();
    for (int i = 0; i <= count; ++i) {
      starts.push_back(clock.now_ns());
      pacing.mark_send_start();
      pacing.mark_send_end();
      pacing.byte_gap();
    }
    const double wall = static_cast<double>(clock.now_ns() - wall_start);
    const double cpu = static_cast<double>(cpu_ns() - cpu_start);
    std::vector<double> over_us;
    int short_ones = 0;
    double sum = 0;
    for (std::size_t i = 1; i < starts.size(); ++i) {
      const double over = static_cast<double>(starts[i] - starts[i - 1]) - nominal;
      if (over < 0) ++short_ones;
      over_us.push_back(over / 1e3);
      sum += over / 1e3;
    }
    std::printf("| %d | %+.1f us | %+.1f us | %+.1f us | %+.1f us | %d | %.2f %% |\n", factor,
                quantile(over_us, 0.5), quantile(over_us, 0.99), quantile(over_us, 1.0),
                sum / static_cast<double>(over_us.size()), short_ones, 100 * cpu / wall);
  }
  return 0;
}
